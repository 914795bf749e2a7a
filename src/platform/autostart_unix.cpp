/*
 * Keeps the login start as a desktop entry file in the user's configuration folder. Writing puts
 * the program's path in twice, as the quoted command in Exec and as a bare path in TryExec;
 * reading takes it back from TryExec, which needs no unquoting. Both directions find the file
 * through StartAtLoginEntryLocation, so they agree on its place.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace telvoro {

namespace {

// A desktop entry's Exec argument: quoted, with the characters desktop
// entries reserve escaped and % doubled; the string value's own
// escape (a backslash doubled) comes on top, so "$" is written "\\$".
QString ExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // A single % would start a field code in Exec, so /opt/50%/app is written as "/opt/50%%/app".
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A value of a desktop entry's string key: backslash and line ends escaped.
QString EntryValue(const QString &value)
{
    QString escaped = value;
    // Backslashes go first: done after the line ends, this step would double the backslash of a
    // freshly written \n and turn it into a literal backslash and an n.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return escaped;
}

}  // namespace

QString StartAtLoginEntryLocation()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/org.telvoro.telvoro.desktop"));
}

bool SetStartAtLoginEntry(const QString &program, bool on, QString *error)
{
    const QString path = StartAtLoginEntryLocation();
    if (!on) {
        // An entry that is already absent counts as removed, so switching off twice succeeds.
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        if (error)
            *error = QStringLiteral("Не удалось удалить файл «%1».").arg(path);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("Не удалось создать папку «%1».").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // Exec needs both layers of escaping, the argument's inside and the string value's outside;
    // TryExec is a plain string and takes only the outer one. Both values go into one arg() call,
    // which substitutes in a single pass, so a %2 inside the path is not mistaken for a marker.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Telvoro\n"
                                         "Comment=Отправка SMS-сообщений: отложенные сообщения уходят в своё время\n"
                                         "Exec=%1 --tray\n"
                                         "TryExec=%2\n"
                                         "Icon=org.telvoro.telvoro\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(EntryValue(ExecArgument(program)), EntryValue(program));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the earlier entry as it was.
    QSaveFile file(path);
    const QByteArray bytes = entry.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл «%1»: %2.").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString StartAtLoginEntry()
{
    QFile file(StartAtLoginEntryLocation());
    // A file over 64 KiB is not read and is reported as no entry, the same as a missing or
    // unreadable one.
    if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The first matching line wins; 8 is the length of the key with its equals sign.
        if (line.startsWith("TryExec=")) {
            QString value = QString::fromUtf8(line.mid(8));
            value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            return value;
        }
    }
    return {};
}

}  // namespace telvoro
