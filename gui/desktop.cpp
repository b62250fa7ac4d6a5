#include "desktop.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace gts_gui {

namespace {

QString filter_text(const FileFilter& f)
{
    return f.name + " (" + f.patterns + ")";
}

class QtDesktop final : public Desktop {
public:
    QString open_file(QWidget* parent, const QString& title, const QList<FileFilter>& filters) override
    {
        QStringList parts;
        for (const auto& f : filters) parts << filter_text(f);
        return QFileDialog::getOpenFileName(parent, title, QString(), parts.join(";;"));
    }

    QString save_file(QWidget* parent, const QString& default_suffix, const FileFilter& filter) override
    {
        // The dialog object rather than the static helper: only it knows a default suffix.
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(default_suffix);
        dialog.setNameFilter(filter_text(filter));
        if (dialog.exec() != QDialog::Accepted) return {};
        return dialog.selectedFiles().value(0);
    }

    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::warning(parent, title, text);
    }
    void error(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::critical(parent, title, text);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::information(parent, title, text);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override
    {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }

    bool open_url(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool open_folder(const QString& folder) override
    {
        // A local directory URL goes to the desktop's file manager (the shell's folder view on Windows).
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
};

}  // namespace

std::shared_ptr<Desktop> make_qt_desktop()
{
    return std::make_shared<QtDesktop>();
}

}  // namespace gts_gui
