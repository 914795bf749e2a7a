#include "groups/groupsfile.h"

#include "contacts/importplan.h"
#include "journal/journalformat.h"

#include <QSet>

namespace telvoro {

namespace {

constexpr QByteArrayView kMagic = "Telvoro groups\t";
const RecordFileFormat kFormat{kMagic, GroupsFormatVersion, MaxGroupsFileSize, QStringLiteral("групп")};

// The parse's outcome for the file's steps, the groups moved into groups.
RecordFileParse TakeGroups(GroupsParse &&parse, QList<ContactGroup> &groups)
{
    groups = std::move(parse.groups);
    return {RecordFileParse::Status(parse.status), parse.badLine, parse.version};
}

qsizetype IndexOf(const QList<ContactGroup> &groups, const QString &name)
{
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups.at(i).name == name)
            return i;
    }
    return -1;
}

QString GoneText(const QString &name)
{
    return QStringLiteral("Группы «%1» уже нет: её удалила или переименовала другая копия программы.").arg(name);
}

QString TakenText(const QString &name)
{
    return QStringLiteral("Группа «%1» уже есть.").arg(name);
}

QString FullText(const QString &name)
{
    return QStringLiteral("В группе «%1» не может быть больше %2 участников.").arg(name).arg(MaxGroupMembers);
}

// Adds the keys not there yet; false when the group would pass its limit.
bool AddMembers(ContactGroup &group, const QStringList &keys)
{
    QSet<QString> have(group.members.cbegin(), group.members.cend());
    for (const QString &key : keys) {
        if (key.isEmpty() || have.contains(key))
            continue;
        if (group.members.size() >= MaxGroupMembers)
            return false;
        have.insert(key);
        group.members.append(key);
    }
    return true;
}

}  // namespace

QString CheckGroupName(QStringView name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Введите название группы.");
    for (const QChar c : name) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return QStringLiteral("Название группы не может содержать перенос строки.");
        if (c == u';')
            return QStringLiteral("Название группы не может содержать «;»: им разделяются группы при экспорте.");
    }
    if (name.size() > MaxGroupName)
        return QStringLiteral("Название группы длиннее %1 символов.").arg(MaxGroupName);
    return {};
}

QByteArray FormatGroups(const QList<ContactGroup> &groups)
{
    QByteArray out;
    qsizetype members = 0;
    for (const ContactGroup &group : groups)
        members += group.members.size();
    out.reserve(32 + groups.size() * 32 + members * 16);
    out.append(kMagic).append(QByteArray::number(GroupsFormatVersion)).append('\n');
    for (const ContactGroup &group : groups) {
        out.append("G\t");
        AppendJournalField(group.name, out);
        out.append('\n');
        for (const QString &member : group.members) {
            out.append("M\t");
            AppendJournalField(member, out);
            out.append('\n');
        }
    }
    return out;
}

GroupsParse ParseGroups(QByteArrayView data)
{
    GroupsParse parse;
    QSet<QString> names, members;
    const RecordFileParse found = ParseRecords(data, kFormat, [&](QByteArrayView line) {
        const QList<QByteArrayView> fields = SplitJournalFields(line);
        QString value;
        if (fields.size() < 2 || !DecodeJournalField(fields.at(1), value))
            return false;
        if (fields.at(0) == "G") {
            if (!CheckGroupName(value).isEmpty() || names.contains(value) || parse.groups.size() >= MaxGroups)
                return false;
            names.insert(value);
            members.clear();
            parse.groups.append({value, {}});
            return true;
        }
        if (fields.at(0) == "M") {
            if (parse.groups.isEmpty() || value.isEmpty() || PhoneKey(value) != value || members.contains(value)
                || parse.groups.last().members.size() >= MaxGroupMembers)
                return false;
            members.insert(value);
            parse.groups.last().members.append(value);
            return true;
        }
        return false;
    });
    parse.status = GroupsParse::Status(found.status);
    parse.badLine = found.badLine;
    parse.version = found.version;
    return parse;
}

GroupsFile::GroupsFile(const QString &folder)
    : m_file(folder, GroupsFileName, kFormat)
{}

GroupsRead GroupsFile::read() const
{
    GroupsRead result;
    const RecordFile::Read file = m_file.read(
        [&result](QByteArrayView data) { return TakeGroups(ParseGroups(data), result.groups); });
    result.status = GroupsRead::Status(file.status);
    result.error = file.error;
    return result;
}

SaveResult GroupsFile::change(const Change &change) const
{
    QList<ContactGroup> groups;
    return m_file.change([&groups](QByteArrayView data) { return TakeGroups(ParseGroups(data), groups); },
                         [&](QByteArray &bytes) {
                             if (QString refusal = change(groups); !refusal.isEmpty())
                                 return refusal;
                             bytes = FormatGroups(groups);
                             return QString();
                         });
}

SaveResult GroupsFile::create(const QString &name) const
{
    if (QString error = CheckGroupName(name); !error.isEmpty())
        return {error};
    return change([&](QList<ContactGroup> &groups) {
        if (IndexOf(groups, name) >= 0)
            return TakenText(name);
        if (groups.size() >= MaxGroups)
            return QStringLiteral("Групп уже %1, больше не поместится.").arg(MaxGroups);
        groups.append({name, {}});
        return QString();
    });
}

SaveResult GroupsFile::rename(const QString &old, const QString &now) const
{
    if (QString error = CheckGroupName(now); !error.isEmpty())
        return {error};
    return change([&](QList<ContactGroup> &groups) {
        const qsizetype index = IndexOf(groups, old);
        if (index < 0)
            return GoneText(old);
        if (now != old && IndexOf(groups, now) >= 0)
            return TakenText(now);
        groups[index].name = now;
        return QString();
    });
}

SaveResult GroupsFile::remove(const QString &name) const
{
    return change([&](QList<ContactGroup> &groups) {
        const qsizetype index = IndexOf(groups, name);
        if (index < 0)
            return GoneText(name);
        groups.removeAt(index);
        return QString();
    });
}

SaveResult GroupsFile::changeMembers(const QString &name, const QStringList &add, const QStringList &drop) const
{
    return change([&](QList<ContactGroup> &groups) {
        const qsizetype index = IndexOf(groups, name);
        if (index < 0)
            return GoneText(name);
        ContactGroup &group = groups[index];
        if (!drop.isEmpty()) {
            const QSet<QString> gone(drop.cbegin(), drop.cend());
            group.members.removeIf([&gone](const QString &key) { return gone.contains(key); });
        }
        if (!AddMembers(group, add))
            return FullText(name);
        return QString();
    });
}

SaveResult GroupsFile::addToGroups(const QHash<QString, QStringList> &membersByGroup, bool create) const
{
    for (auto it = membersByGroup.cbegin(); it != membersByGroup.cend(); ++it) {
        if (QString error = CheckGroupName(it.key()); !error.isEmpty())
            return {QStringLiteral("«%1»: %2").arg(it.key(), error)};
    }
    return change([&](QList<ContactGroup> &groups) {
        // In a fixed order, so that new groups stand as the names sort.
        QStringList names = membersByGroup.keys();
        names.sort();
        for (const QString &name : std::as_const(names)) {
            qsizetype index = IndexOf(groups, name);
            if (index < 0) {
                if (!create)
                    continue;
                if (groups.size() >= MaxGroups)
                    return QStringLiteral("Групп уже %1, больше не поместится.").arg(MaxGroups);
                groups.append({name, {}});
                index = groups.size() - 1;
            }
            if (!AddMembers(groups[index], membersByGroup.value(name)))
                return FullText(name);
        }
        return QString();
    });
}

GroupsDelta AddToGroupsDelta(const QList<ContactGroup> &groups, const QHash<QString, QStringList> &membersByGroup,
                             bool create)
{
    GroupsDelta delta;
    for (auto it = membersByGroup.cbegin(); it != membersByGroup.cend(); ++it) {
        const qsizetype index = IndexOf(groups, it.key());
        if (index < 0 && !create)
            continue;
        QSet<QString> have;
        if (index >= 0)
            have = QSet<QString>(groups.at(index).members.cbegin(), groups.at(index).members.cend());
        else
            ++delta.created;
        for (const QString &key : it.value()) {
            if (!key.isEmpty() && !have.contains(key)) {
                have.insert(key);
                ++delta.members;
            }
        }
    }
    return delta;
}

QStringList GroupsOf(const QList<ContactGroup> &groups, const QString &number)
{
    const QString key = PhoneKey(number);
    QStringList names;
    if (key.isEmpty())
        return names;
    for (const ContactGroup &group : groups) {
        if (group.members.contains(key))
            names.append(group.name);
    }
    return names;
}

}  // namespace telvoro
