#pragma once

class QCoreApplication;

namespace telvoro {

// Qt's own texts (the text boxes' context menu, its error texts, the web
// view's menu) in Russian, whatever the system's locale: the program speaks
// Russian only. Looked for where Qt keeps its translations, then in
// "translations" beside the program (where the Windows build ships them).
// Returns whether Qt's base texts were found.
bool InstallRussianQtTranslations(QCoreApplication *app);

}  // namespace telvoro
