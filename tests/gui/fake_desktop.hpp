// A desktop that answers the window's dialogs from a script and records every box,
// address and folder it is handed. Used on the UI thread only, as the window does.
#pragma once

#include "desktop.hpp"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct FakeDesktop final : gts_gui::Desktop {
    struct Box {
        QString kind;  // "warning", "error", "information" or "question"
        QString title;
        QString text;
    };
    struct OpenCall {
        QString title;
        QList<gts_gui::FileFilter> filters;
    };
    struct SaveCall {
        QString suffix;
        gts_gui::FileFilter filter;
    };

    // Answers, taken from the front; an empty list answers like a cancelled dialog.
    QStringList open_answers;
    QStringList save_answers;
    bool answer_yes = false;
    bool folder_opens = true;

    QList<OpenCall> open_calls;
    QList<SaveCall> save_calls;
    QList<Box> boxes;
    QList<QUrl> urls;
    QStringList folders;

    QString open_file(QWidget*, const QString& title, const QList<gts_gui::FileFilter>& filters) override
    {
        open_calls.append({title, filters});
        return open_answers.isEmpty() ? QString() : open_answers.takeFirst();
    }
    QString save_file(QWidget*, const QString& suffix, const gts_gui::FileFilter& filter) override
    {
        save_calls.append({suffix, filter});
        return save_answers.isEmpty() ? QString() : save_answers.takeFirst();
    }
    void warning(QWidget*, const QString& title, const QString& text) override { boxes.append({"warning", title, text}); }
    void error(QWidget*, const QString& title, const QString& text) override { boxes.append({"error", title, text}); }
    void information(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({"information", title, text});
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({"question", title, text});
        return answer_yes;
    }
    bool open_url(const QUrl& url) override
    {
        urls.append(url);
        return true;
    }
    bool open_folder(const QString& folder) override
    {
        folders.append(folder);
        return folder_opens;
    }
};
