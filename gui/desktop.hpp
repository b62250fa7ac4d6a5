// Everything of the window that waits for a person or hands work to the desktop:
// file dialogs, message boxes, the web browser and the folder opener. The window
// calls them only through this interface, so tests can answer them without a human.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class QWidget;

namespace gts_gui {

// One entry of a file dialog's type list, e.g. {"CSV", "*.csv"}.
struct FileFilter {
    QString name;
    QString patterns;
    bool operator==(const FileFilter&) const = default;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // The chosen path, or an empty text when the dialog was cancelled.
    virtual QString open_file(QWidget* parent, const QString& title, const QList<FileFilter>& filters) = 0;
    // default_suffix without the dot ("html"); it is appended when the typed name has none.
    virtual QString save_file(QWidget* parent, const QString& default_suffix, const FileFilter& filter) = 0;

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // True for yes.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;

    // Hands the address to the default web browser; false when nothing could be opened.
    virtual bool open_url(const QUrl& url) = 0;
    // Asks the desktop shell to show the folder; false when that failed.
    virtual bool open_folder(const QString& folder) = 0;
};

// The real desktop: Qt's dialogs and message boxes, QDesktopServices for the rest.
std::shared_ptr<Desktop> make_qt_desktop();

}  // namespace gts_gui
