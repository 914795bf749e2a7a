/*
 * Keeps the login start as a command line in the user's Run key: the quoted program path followed
 * by --tray. Reading back relies on those quotes to separate the path from the argument.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QSettings>

namespace telvoro {

namespace {

const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

}  // namespace

QString StartAtLoginEntryLocation()
{
    return kRunKey + QLatin1Char('\\') + StartAtLoginName;
}

bool SetStartAtLoginEntry(const QString &program, bool on, QString *error)
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (on)
        run.setValue(StartAtLoginName, QStringLiteral("\"%1\" --tray").arg(QDir::toNativeSeparators(program)));
    else
        run.remove(StartAtLoginName);
    // QSettings may delay its writes; syncing first makes status() tell how this change went.
    run.sync();
    if (run.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("Не удалось изменить значение «%1» в реестре.").arg(StartAtLoginEntryLocation());
        return false;
    }
    return true;
}

QString StartAtLoginEntry()
{
    const QSettings run(kRunKey, QSettings::NativeFormat);
    const QString value = run.value(StartAtLoginName).toString();
    // A value without a leading quote is not in the form written here and counts as no entry.
    if (!value.startsWith(QLatin1Char('"')))
        return {};
    const qsizetype end = value.indexOf(QLatin1Char('"'), 1);
    // For "C:\A\t.exe" --tray the closing quote is at 11, so 10 characters are taken from index 1.
    // An end of 1 means empty quotes, and -1 no closing quote.
    return end > 1 ? QDir::fromNativeSeparators(value.mid(1, end - 1)) : QString();
}

}  // namespace telvoro
