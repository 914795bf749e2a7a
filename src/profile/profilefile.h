#pragma once

#include "core/fileio.h"
#include "core/firststart.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace telvoro {

// The user's profile: five lines of "profile.tvo" in the application folder.
struct UserProfile
{
    QString FirstName;
    QString LastName;
    QString Patronymic;
    QString Email;
    QString MobilePhone;

    friend bool operator==(const UserProfile &a, const UserProfile &b)
    {
        return a.FirstName == b.FirstName && a.LastName == b.LastName && a.Patronymic == b.Patronymic
            && a.Email == b.Email && a.MobilePhone == b.MobilePhone;
    }
    friend bool operator!=(const UserProfile &a, const UserProfile &b) { return !(a == b); }
};

inline const QString ProfileFileName = QStringLiteral("profile.tvo");

struct ProfileReadResult
{
    enum Status {
        Ok,              // five lines read
        Missing,         // no file (ReadProfile only: LoadProfile recovers)
        Short,           // the file ended before its fifth line; the lines read, the rest empty
        Unreadable,      // exists but cannot be read; error says why; the file is untouched
        RecoveryFailed,  // missing, and the default file could not be created or read back; error says why
    };
    Status status = Missing;
    UserProfile profile;
    int linesRead = 0;
    QString error;

    // Whether the fields reflect what the file holds, so that a save may replace it.
    bool usable() const { return status == Ok || status == Short; }
};

QString ProfileFirstStartText(const QString &folder);  // three lines joined by CR LF, the last naming folder

ProfileReadResult ReadProfile(const QString &folder);
// Refuses, writing nothing, a field with a line break or a character that
// Windows-1251 cannot hold; the error names the field.
SaveResult WriteProfile(const QString &folder, const UserProfile &profile);
// Creates the default file when there is none; an existing one is left as it
// is. Both hold the file's lock for their whole run.
SaveResult CreateDefaultProfile(const QString &folder);
// firstRead: the file as ReadProfile found it a moment ago (on another thread
// while the main window was being made); read here when not given.
ProfileReadResult LoadProfile(const QString &folder, const NoticeCallback &notice,
                              std::optional<ProfileReadResult> firstRead = std::nullopt);

// The file's format without the disk (the file operations use these; so do
// the tests and the fuzzers).
// The bytes of a profile file: status Ok or Short, never touches the disk.
ProfileReadResult ParseProfile(QByteArrayView data);
// The bytes WriteProfile stores; on a refusal, the error naming the field
// (and bytes left empty).
QString FormatProfile(const UserProfile &profile, QByteArray &bytes);
// The captions of the fields in file order, as the refusals name them.
QString ProfileFieldCaption(int index);

}  // namespace telvoro
