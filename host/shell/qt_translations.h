#pragma once

#include <QLocale>

namespace fp::shell {

// Installs Qt's own translations (its print, page-setup and file dialogs, message boxes) for
// `locale`, falling back to Simplified Chinese, the language of the rest of the program.
// Call once the application object exists; false when no translation could be found.
bool installQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace fp::shell
