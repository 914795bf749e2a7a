#pragma once

#include "core/recordfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace telvoro {

// Contact groups: named sets of the address book's numbers, kept in
// "groups.tvg" in the data folder beside the book, which is never written
// for a group. A member is a number as PhoneKey gives it (no spaces, dashes
// or brackets), the key the mailing merges by; a member whose entry has left
// the book stays until the user drops it, so a book edited by another
// program loses no group.
//
// UTF-8, LF line ends, first line "Telvoro groups<TAB>1" (the format's name
// and version), then per group a line "G<TAB><name>" and a line
// "M<TAB><number>" for each member, the fields escaped as the journal's.
// Fields after the known ones are ignored. A file this version cannot read
// whole (another format, a newer version, a broken line, a last line cut
// short) is shown as far as it goes and never written.

struct ContactGroup
{
    QString name;
    QStringList members;  // PhoneKeys, in the order they were added

    bool operator==(const ContactGroup &other) const { return name == other.name && members == other.members; }
    bool operator!=(const ContactGroup &other) const { return !(*this == other); }
};

inline const QString GroupsFileName = QStringLiteral("groups.tvg");
inline constexpr int GroupsFormatVersion = 1;
inline constexpr int MaxGroups = 1000;
inline constexpr int MaxGroupMembers = 32766;
inline constexpr int MaxGroupName = 100;
// Every group as full as the book's 32,766 entries would not fit; 64 MiB
// holds some four million members.
inline constexpr qint64 MaxGroupsFileSize = qint64(64) * 1024 * 1024;

// Why name cannot be a group's name (empty, a line break, a ";" that the
// CSV export separates the names with, too long), as a sentence; empty when
// it can.
QString CheckGroupName(QStringView name);

QByteArray FormatGroups(const QList<ContactGroup> &groups);

struct GroupsParse
{
    enum Status {
        Ok = RecordFileParse::Ok,
        Empty = RecordFileParse::Empty,
        NotGroups = RecordFileParse::OtherKind,
        NewerVersion = RecordFileParse::NewerVersion,
        Damaged = RecordFileParse::Damaged,
    };
    Status status = Empty;
    QList<ContactGroup> groups;  // Damaged: those before the first bad line
    int badLine = 0;             // Damaged: the first bad line, from 1
    int version = 0;             // NewerVersion: the file's
};
GroupsParse ParseGroups(QByteArrayView data);

struct GroupsRead
{
    enum Status { Ok = FileReadResult::Ok, Missing = FileReadResult::Missing, Unreadable = FileReadResult::Unreadable };
    Status status = Missing;
    QList<ContactGroup> groups;
    // Unreadable: why; Ok: why the file will not be changed, empty when it
    // can be.
    QString error;
    bool writable() const { return status != Unreadable && error.isEmpty(); }
};

// The groups file of one data folder. Every change reads the file anew under
// its lock and applies itself to what it finds, so that what another copy
// of the program changed meanwhile is kept.
class GroupsFile
{
public:
    explicit GroupsFile(const QString &folder);

    const QString &path() const { return m_file.path(); }
    GroupsRead read() const;

    // Refused: a bad or taken name, the limit of groups.
    SaveResult create(const QString &name) const;
    SaveResult rename(const QString &old, const QString &now) const;
    SaveResult remove(const QString &name) const;
    // Adds and drops members of the group (keys as PhoneKey gives them);
    // refused when the group is gone or would pass its limit.
    SaveResult changeMembers(const QString &name, const QStringList &add, const QStringList &drop) const;
    // For an import: adds members to groups by name, creating the groups
    // that are missing when create is set (else their members are left out).
    SaveResult addToGroups(const QHash<QString, QStringList> &membersByGroup, bool create) const;

private:
    using Change = std::function<QString(QList<ContactGroup> &groups)>;
    SaveResult change(const Change &change) const;

    RecordFile m_file;
};

// What GroupsFile::addToGroups would change in groups: the members not yet
// in their group, and the groups made for them.
struct GroupsDelta
{
    qsizetype members = 0;
    qsizetype created = 0;
    bool isEmpty() const { return members == 0 && created == 0; }
};
GroupsDelta AddToGroupsDelta(const QList<ContactGroup> &groups, const QHash<QString, QStringList> &membersByGroup,
                             bool create);

// The names of the groups number (any spelling) is a member of, in the
// file's order.
QStringList GroupsOf(const QList<ContactGroup> &groups, const QString &number);

}  // namespace telvoro
