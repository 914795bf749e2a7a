/*
 * Loads a named Qt catalogue into a translator and installs it on the application, stopping at the
 * first of two folders where both steps succeed.
 */
#include "core/qttranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace telvoro {

namespace {

bool install(QCoreApplication *app, const QString &catalog)
{
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString &folder : folders) {
        auto *translator = new QTranslator(app);
        if (translator->load(catalog, folder) && QCoreApplication::installTranslator(translator))
            return true;
        // Without this a translator that failed would stay alive as app's child, one for each
        // folder tried.
        delete translator;
    }
    return false;
}

}  // namespace

bool InstallRussianQtTranslations(QCoreApplication *app)
{
    return install(app, QStringLiteral("qtbase_ru"));
}

bool InstallRussianWebEngineTranslations(QCoreApplication *app)
{
    return install(app, QStringLiteral("qtwebengine_ru"));
}

}  // namespace telvoro
