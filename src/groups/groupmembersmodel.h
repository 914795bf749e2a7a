#pragma once

#include "addressbook/addressbookentries.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStringList>

#include <vector>

namespace telvoro {

// The address book with one group's members ticked, for the groups window:
// every entry of the book (ticked when its number is a member), then the
// members no entry has any more, greyed as "нет в адресной книге". A search
// lets through the rows whose name or number holds it. A tick is not kept
// here: membersChanged asks for it, and the window sets the members anew
// once it is saved.
class GroupMembersModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static const QString MissingText;  // "нет в адресной книге"

    GroupMembersModel(const AddressBookEntries &book, QObject *parent = nullptr);

    // The group's members (PhoneKeys); an empty list and no group: nothing
    // is checkable.
    void setMembers(const QStringList &members, bool group);
    // The same group's members after a tick: when the rows stay as they
    // are (no member that left the book came or went), only the ticks
    // change and the list keeps its rows; true then. Otherwise as
    // setMembers, and false.
    bool updateMembers(const QStringList &members);
    void setFilter(const QString &text);

    int memberCount() const { return int(m_members.size()); }
    int missingCount() const { return int(m_missing.size()); }
    const QStringList &missing() const { return m_missing; }
    // The keys of the rows shown, ticked or not.
    QStringList shownKeys(bool ticked) const;
    QString keyAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void membersChanged(const QStringList &add, const QStringList &drop);

private:
    QString label(int source) const;
    int sourceCount() const { return int(m_book.size() + m_missing.size()); }

    AddressBookEntries m_book;
    std::vector<QString> m_keys;  // of the book's entries
    QSet<QString> m_bookKeys;
    QSet<QString> m_members;
    QStringList m_missing;  // members no entry has, in the group's order
    std::vector<int> m_shown;
    QString m_filter;
    bool m_group = false;
};

}  // namespace telvoro
