#include "groups/groupmembersmodel.h"

#include "contacts/importplan.h"
#include "gui/longtext.h"
#include "gui/look.h"
#include "mailing/bookpicker.h"

#include <QBrush>

namespace telvoro {

const QString GroupMembersModel::MissingText = QStringLiteral("нет в адресной книге");

GroupMembersModel::GroupMembersModel(const AddressBookEntries &book, QObject *parent)
    : QAbstractListModel(parent)
    , m_book(book)
{
    m_keys.reserve(size_t(book.size()));
    m_bookKeys.reserve(book.size());
    book.forEach([this](qsizetype, const AddressBookEntries::Fieldviews &fields) {
        m_keys.push_back(PhoneKey(fields[2].toString()));
        if (!m_keys.back().isEmpty())
            m_bookKeys.insert(m_keys.back());
        return true;
    });
    setFilter(QString());
}

void GroupMembersModel::setMembers(const QStringList &members, bool group)
{
    beginResetModel();
    m_group = group;
    m_members = QSet<QString>(members.cbegin(), members.cend());
    m_missing.clear();
    for (const QString &key : members) {
        if (!m_bookKeys.contains(key))
            m_missing.append(key);
    }
    endResetModel();
    setFilter(m_filter);
}

bool GroupMembersModel::updateMembers(const QStringList &members)
{
    QStringList missing;
    for (const QString &key : members) {
        if (!m_bookKeys.contains(key))
            missing.append(key);
    }
    if (!m_group || missing != m_missing) {
        setMembers(members, true);
        return false;
    }
    m_members = QSet<QString>(members.cbegin(), members.cend());
    if (!m_shown.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole, Qt::AccessibleDescriptionRole});
    return true;
}

void GroupMembersModel::setFilter(const QString &text)
{
    beginResetModel();
    m_filter = text;
    m_shown.clear();
    m_shown.reserve(size_t(sourceCount()));
    for (int i = 0; i < sourceCount(); ++i) {
        if (text.isEmpty() || label(i).contains(text, Qt::CaseInsensitive))
            m_shown.push_back(i);
    }
    endResetModel();
}

QString GroupMembersModel::keyAt(int row) const
{
    if (row < 0 || row >= int(m_shown.size()))
        return {};
    const int source = m_shown[size_t(row)];
    return source < m_book.size() ? m_keys[size_t(source)] : m_missing.at(source - int(m_book.size()));
}

QStringList GroupMembersModel::shownKeys(bool ticked) const
{
    QStringList keys;
    QSet<QString> seen;
    for (int row = 0; row < int(m_shown.size()); ++row) {
        const QString key = keyAt(row);
        if (!key.isEmpty() && m_members.contains(key) == ticked && !seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    return keys;
}

QString GroupMembersModel::label(int source) const
{
    if (source < m_book.size())
        return RecipientName(m_book.field(source, 0), m_book.field(source, 1)) + QStringLiteral(" — ")
            + m_book.field(source, 2);
    return m_missing.at(source - int(m_book.size())) + QStringLiteral(" — ") + MissingText;
}

int GroupMembersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant GroupMembersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_shown.size()))
        return {};
    const int source = m_shown[size_t(index.row())];
    const QString key = keyAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return ShownText(label(source));
    case Qt::CheckStateRole:
        if (!m_group || key.isEmpty())
            return {};
        return m_members.contains(key) ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleDescriptionRole:
        // Qt 6.4 tells a reader no checkable row from a plain one: an
        // unticked member would be read as a bare name.
        if (!m_group)
            return {};
        if (key.isEmpty())
            return QStringLiteral("Без номера: в группу не добавить");
        return m_members.contains(key) ? QStringLiteral("в группе") : QStringLiteral("не в группе");
    case Qt::ForegroundRole:
        if (source >= m_book.size())
            return QBrush(Colors::Grey);
        break;
    case Qt::ToolTipRole:
        if (source >= m_book.size())
            return QStringLiteral("Этого номера больше нет в адресной книге; снимите отметку или нажмите "
                                  "«убрать выбывших», чтобы убрать его из группы");
        if (key.isEmpty())
            return QStringLiteral("Без номера: в группу не добавить");
        break;
    default:
        break;
    }
    return {};
}

bool GroupMembersModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || !m_group)
        return false;
    const QString key = keyAt(index.row());
    if (key.isEmpty())
        return false;
    const bool on = value.toInt() == Qt::Checked;
    if (on == m_members.contains(key))
        return false;
    emit membersChanged(on ? QStringList{key} : QStringList(), on ? QStringList() : QStringList{key});
    return true;
}

Qt::ItemFlags GroupMembersModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index) | Qt::ItemNeverHasChildren;
    if (m_group && !keyAt(index.row()).isEmpty())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

}  // namespace telvoro
