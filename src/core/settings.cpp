#include "core/settings.h"

#include "core/applicationfolder.h"
#include "platform/filecheck.h"
#include "platform/privatefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace telvoro {

namespace {

// Far above any settings this program writes; a larger file is not ours.
constexpr qint64 kMaxSettingsSize = 64 * 1024;
const QString kEnabledKey = QStringLiteral("journal/enabled");
const QString kStartAtLoginKey = QStringLiteral("start/atLogin");

QString SettingsPath(const QString &folder)
{
    return DataFilePath(folder, SettingsFileName);
}

QString NativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool SettingsUsable(const QString &path, QString &reason)
{
    const DataFileCheck checked = CheckDataFile(path);
    if (checked.status == DataFileCheck::Refused) {
        reason = checked.reason;
        return false;
    }
    if (checked.status == DataFileCheck::Regular && QFileInfo(checked.target).size() > kMaxSettingsSize) {
        reason = QStringLiteral("файл слишком велик для файла настроек");
        return false;
    }
    return true;
}

bool JournalEnabled(const QString &folder)
{
    const QString path = SettingsPath(folder);
    QString reason;
    if (!SettingsUsable(path, reason))
        return true;
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(kEnabledKey, true).toBool();
}

bool StartAtLogin(const QString &folder)
{
    const QString path = SettingsPath(folder);
    QString reason;
    if (!SettingsUsable(path, reason))
        return false;
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(kStartAtLoginKey, false).toBool();
}

bool SetStartAtLogin(const QString &folder, bool on, QString *error)
{
    return SetSetting(folder, kStartAtLoginKey, on, error);
}

bool SetJournalEnabled(const QString &folder, bool on, QString *error)
{
    return SetSetting(folder, kEnabledKey, on, error);
}

bool SetSetting(const QString &folder, const QString &key, bool on, QString *error)
{
    const QString path = SettingsPath(folder);
    QString reason;
    if (!SettingsUsable(path, reason)) {
        return Fail(error,
                    QStringLiteral("Не удалось сохранить файл настроек «%1»: %2.").arg(NativePath(path), reason));
    }
    // QSettings keeps the mode of the file it finds: a new one is made 0600 first.
    CreatePrivateFile(path);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, on);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return Fail(error,
                    QStringLiteral("Не удалось сохранить файл настроек «%1»: %2.")
                        .arg(NativePath(path),
                             settings.status() == QSettings::FormatError
                                 ? QStringLiteral("файл повреждён")
                                 : QStringLiteral("файл не открывается для записи")));
    }
    return true;
}

Settings::Settings(const QString &folder)
    : m_folder(folder)
    , m_path(SettingsPath(folder))
{}

bool Settings::journalEnabled() const
{
    refresh();
    return m_journalEnabled;
}

bool Settings::setJournalEnabled(bool on, QString *error)
{
    const bool saved = SetJournalEnabled(m_folder, on, error);
    m_seen.valid = false;  // read back what the file now says
    return saved;
}

void Settings::refresh() const
{
    // The look costs an lstat and a stat; the parse happens only when the
    // file is not the one read last.
    const DataFileCheck checked = CheckDataFile(m_path);
    Seen now;
    now.valid = true;
    now.status = checked.status;
    if (checked.status == DataFileCheck::Regular) {
        const QFileInfo info(checked.target);
        now.target = checked.target;
        now.device = checked.device;
        now.inode = checked.inode;
        now.size = info.size();
        now.modified = info.lastModified().toMSecsSinceEpoch();
    }
    if (now == m_seen)
        return;
    m_seen = now;
    m_journalEnabled = JournalEnabled(m_folder);
}

}  // namespace telvoro
