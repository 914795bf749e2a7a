#pragma once

#include <QString>

namespace telvoro {

// telvoro.ini in the data folder (QSettings, IniFormat): the program's
// settings, among them "Вести журнал отправки" (on by default).
inline const QString SettingsFileName = QStringLiteral("telvoro.ini");

// Whether the settings file at path may be given to QSettings, which opens
// what it finds and reads it whole: not when it is not a regular file (or an
// allowed link to one), or is too large to be one; why not in reason.
bool SettingsUsable(const QString &path, QString &reason);

// Read from the file at each call. A settings file that is not usable is
// left alone: the journal is on, and a change is refused with error.
bool JournalEnabled(const QString &folder);
bool SetJournalEnabled(const QString &folder, bool on, QString *error = nullptr);
// "Запускать при входе в систему", off by default: what the menu shows; the
// entry that starts the program is the platform's (platform/autostart.h).
bool StartAtLogin(const QString &folder);
bool SetStartAtLogin(const QString &folder, bool on, QString *error = nullptr);
// One key of the file set to on; the file made 0600 when it is new.
bool SetSetting(const QString &folder, const QString &key, bool on, QString *error = nullptr);

// The settings of one data folder as every sender of the process reads them:
// the file is read again only when it has changed (another name, size, time
// or file at the name), so a send costs a look at the file, not a parse.
class Settings
{
public:
    explicit Settings(const QString &folder);

    QString folder() const { return m_folder; }
    QString path() const { return m_path; }

    bool journalEnabled() const;
    bool setJournalEnabled(bool on, QString *error = nullptr);

private:
    void refresh() const;

    QString m_folder;
    QString m_path;
    struct Seen
    {
        bool valid = false;
        int status = -1;
        QString target;
        quint64 device = 0, inode = 0;
        qint64 size = -1, modified = 0;
        bool operator==(const Seen &other) const
        {
            return valid == other.valid && status == other.status && target == other.target && device == other.device
                && inode == other.inode && size == other.size && modified == other.modified;
        }
    };
    mutable Seen m_seen;
    mutable bool m_journalEnabled = true;
};

}  // namespace telvoro
