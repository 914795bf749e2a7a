/*
 * Decides whether a path deserves the warning about other readers, remembers those already warned
 * about, and builds the message separately.
 */
#include "platform/privatefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cstdio>

namespace telvoro {

QString ReadableByOthersText(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    return QStringLiteral("telvoro: предупреждение: файл «%1» могут читать другие пользователи этого компьютера. "
                          "Чтобы закрыть его для них, выполните: chmod 600 '%1'")
        .arg(shown);
}

bool WarnIfReadableByOthers(const QString &path)
{
    static QMutex mutex;
    static QSet<QString> warned;
    const QString key = QFileInfo(path).absoluteFilePath();
    {
        // Held across lookup, test and insert, so two threads asking about one path cannot both
        // print.
        const QMutexLocker locker(&mutex);
        if (warned.contains(key))
            return false;
        if (!ReadableByOthers(path))
            return false;
        // Only warned paths are remembered; a file private now is tested again on the next call.
        warned.insert(key);
    }
    const QByteArray text = ReadableByOthersText(path).toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    return true;
}

}  // namespace telvoro
