// Qt's own texts (the standard buttons of message boxes, the file dialogs) in the
// language of the desktop, so that "예"/"아니요" and "열기" sit beside the window's
// Korean instead of English.
#pragma once

#include <QLocale>

class QTranslator;

namespace gts_gui {

// Loads Qt's translation for `locale` from Qt's translations folder, or the Korean
// one, the window's own language, where Qt has none for that locale. False when
// neither could be loaded (Qt's translations are not installed).
bool load_qt_translation(QTranslator& translator, const QLocale& locale);

// The translation for the system's locale, installed in the running application.
void install_qt_translation();

}  // namespace gts_gui
