#pragma once

class QCoreApplication;

namespace telvoro {

// Qt's own texts (the text boxes' context menu, its error texts) in Russian,
// whatever the system's locale: the program speaks Russian only. Looked for
// where Qt keeps its translations, then in "translations" beside the program
// (where the Windows build ships them). Returns whether Qt's base texts were
// found.
bool InstallRussianQtTranslations(QCoreApplication *app);

// The web view's own texts in Russian: installed with the web panel, which
// alone needs them (a build without it never reads the catalogue).
bool InstallRussianWebEngineTranslations(QCoreApplication *app);

}  // namespace telvoro
