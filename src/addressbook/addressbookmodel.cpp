#include "addressbook/addressbookmodel.h"

#include "gui/longtext.h"

#include <algorithm>

AddressBookModel::AddressBookModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void AddressBookModel::setEntries(QList<AddressBookEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_numbers.resize(m_entries.size());
    for (qsizetype i = 0; i < m_numbers.size(); ++i)
        m_numbers[i] = int(i + 1);
    endResetModel();
}

void AddressBookModel::appendEntry(const AddressBookEntry &entry)
{
    // The highest number shown, not the highest ever given: after deleting
    // the last rows the next number follows the rows that are left.
    const int highest = m_numbers.isEmpty() ? 0 : *std::max_element(m_numbers.cbegin(), m_numbers.cend());
    const int row = int(m_entries.size());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(entry);
    m_numbers.append(highest + 1);
    endInsertRows();
}

bool AddressBookModel::removeEntry(int row)
{
    if (row < 0 || row >= int(m_entries.size()))
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_entries.removeAt(row);
    m_numbers.removeAt(row);
    endRemoveRows();
    return true;
}

int AddressBookModel::numberAt(int row) const
{
    return row >= 0 && row < int(m_numbers.size()) ? m_numbers.at(row) : 0;
}

QString AddressBookModel::textAt(int row, int column) const
{
    if (row < 0 || row >= int(m_entries.size()))
        return QString();
    const AddressBookEntry &e = m_entries.at(row);
    switch (column) {
    case NumberColumn:
        return QString::number(m_numbers.at(row));
    case FirstNameColumn:
        return e.FirstName;
    case LastNameColumn:
        return e.LastName;
    case MobilePhoneColumn:
        return e.MobilePhone;
    case EmailColumn:
        return e.Email;
    default:
        return QString();
    }
}

int AddressBookModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size()) + 1;
}

int AddressBookModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AddressBookModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // A long field is cut for the cell only; textAt keeps it whole.
        return ShownText(textAt(index.row(), index.column()));
    case Qt::TextAlignmentRole:
        // The number and the phone are centred at the top of the cell; the
        // names and the e-mail address sit on the left, vertically centred.
        if (index.column() == NumberColumn || index.column() == MobilePhoneColumn)
            return int(Qt::AlignHCenter | Qt::AlignTop);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QString AddressBookModel::columnCaption(int column)
{
    switch (column) {
    case NumberColumn:
        return QStringLiteral("№");
    case FirstNameColumn:
        return QStringLiteral("Имя");
    case LastNameColumn:
        return QStringLiteral("Фамилия");
    case MobilePhoneColumn:
        return QStringLiteral("Сотовый телефон");
    case EmailColumn:
        return QStringLiteral("E-mail адрес");
    default:
        return QString();
    }
}

QVariant AddressBookModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return columnCaption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
