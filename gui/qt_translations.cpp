#include "qt_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace gts_gui {

bool load_qt_translation(QTranslator& translator, const QLocale& locale)
{
    // Debian's qt6-translations-l10n and windeployqt both put qtbase_*.qm here.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return translator.load(locale, "qtbase", "_", folder) || translator.load("qtbase_ko", folder);
}

void install_qt_translation()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (load_qt_translation(*translator, QLocale::system())) QCoreApplication::installTranslator(translator);
    else delete translator;
}

}  // namespace gts_gui
