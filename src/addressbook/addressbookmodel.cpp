/*
 * Shows an AddressBookEntries as table rows with running numbers and a spare row after them.
 * setEntries, appendEntry and removeEntry change m_entries and m_runs together, between the begin
 * and end calls that tell the views. For reading, data asks shownTextAt, which gets the number by
 * way of numberAt and runOf and the other columns from the store. match adds a phone search that
 * also compares numbers without their punctuation.
 */
#include "addressbook/addressbookmodel.h"

#include "gui/longtext.h"

#include <algorithm>

namespace telvoro {

AddressBookModel::AddressBookModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void AddressBookModel::setEntries(AddressBookEntries entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_runs.clear();
    if (!m_entries.isEmpty())
        m_runs.append({0, 1});
    endResetModel();
}

// m_runs is sorted by row and its first run starts at row 0, so the last run starting at or before
// row holds it. With runs {0, 1} and {4, 6}, row 5 is in run 1. An empty list gives -1, so callers
// check the row first.
qsizetype AddressBookModel::runOf(qsizetype row) const
{
    const auto after = std::upper_bound(m_runs.cbegin(), m_runs.cend(), row,
                                        [](qsizetype r, const NumberRun &run) { return r < run.row; });
    return (after - m_runs.cbegin()) - 1;
}

void AddressBookModel::appendEntry(const AddressBookEntry &entry)
{
    // The highest number shown, not the highest ever given: after deleting
    // the last rows the next number follows the rows that are left. It is
    // the last row's, so the new row continues the last run.
    const int row = int(m_entries.size());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(entry);
    // A book that was empty, or was emptied by deletes, has no run; its numbering starts at 1
    // again.
    if (m_runs.isEmpty())
        m_runs.append({0, 1});
    endInsertRows();
}

// Example: rows numbered 1 to 5 are one run {0, 1}. Removing row 1 inserts {1, 3}, so the rows
// read 1, 3, 4, 5. Removing row 0 then drops the first run and leaves {0, 3}.
bool AddressBookModel::removeEntry(int row)
{
    if (row < 0 || row >= int(m_entries.size()))
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    // Run, number and lastOfRun are worked out before removeAt, while rows and runs still match;
    // afterwards numberAt would refuse the last row.
    const qsizetype run = runOf(row);
    const int nextNumber = numberAt(row) + 1;
    const bool lastOfRun = run + 1 < m_runs.size() ? m_runs[run + 1].row == row + 1 : row + 1 == m_entries.size();
    m_entries.removeAt(row);
    // The rows after it move up one row and keep their numbers.
    for (qsizetype r = run + 1; r < m_runs.size(); ++r)
        --m_runs[r].row;
    // When the last of several rows in a run goes, the runs need no more work: a run's end is only
    // implied by the next run or the entry count.
    if (!lastOfRun) {
        if (m_runs[run].row == row)
            m_runs[run].number = nextNumber;
        else
            m_runs.insert(run + 1, {row, nextNumber});
    } else if (m_runs[run].row == row) {
        m_runs.removeAt(run);  // it held that row alone
    }
    endRemoveRows();
    return true;
}

int AddressBookModel::numberAt(int row) const
{
    if (row < 0 || row >= int(m_entries.size()))
        return 0;
    const NumberRun &run = m_runs.at(runOf(row));
    return run.number + int(row - run.row);
}

QString AddressBookModel::textAt(int row, int column) const
{
    if (row < 0 || row >= int(m_entries.size()))
        return QString();
    if (column == NumberColumn)
        return QString::number(numberAt(row));
    // Columns 1 to 4 are fields 0 to 3 of the store.
    if (column > NumberColumn && column < ColumnCount)
        return m_entries.field(row, column - FirstNameColumn);
    return QString();
}

QString AddressBookModel::shownTextAt(int row, int column) const
{
    if (column <= NumberColumn || column >= ColumnCount || row < 0 || row >= int(m_entries.size()))
        return textAt(row, column);
    // Cut before it is copied: a 10 MB field costs no copy at a repaint.
    const QStringView field = m_entries.fields(row)[column - FirstNameColumn];
    if (field.size() <= MaxShownFieldChars)
        return field.toString();
    // One character past the limit goes along, so the piece is still longer than
    // MaxShownFieldChars when ShownText gets it.
    return ShownText(field.left(MaxShownFieldChars + 1).toString());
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
        return shownTextAt(index.row(), index.column());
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

}  // namespace telvoro

namespace telvoro {

QModelIndexList AddressBookModel::match(const QModelIndex &start, int role, const QVariant &value, int hits,
                                        Qt::MatchFlags flags) const
{
    const QString text = value.toString();
    const QString key = PhoneKey(text);
    const Qt::MatchFlags kind = flags & Qt::MatchTypeMask;
    // The key must hold a digit: a text such as "-" has an empty key, which every cell would start
    // with.
    const bool number = start.isValid() && start.column() == MobilePhoneColumn && role == Qt::DisplayRole
        && (kind == Qt::MatchStartsWith || kind == Qt::MatchContains)
        && std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c.isDigit(); });
    if (!number)
        return QAbstractTableModel::match(start, role, value, hits, flags);
    QModelIndexList found;
    const int rows = rowCount();
    const int from = start.row();
    // The spare row makes rows at least 1, so the modulo below cannot divide by zero. From row 8
    // of 10, a wrapping search visits 8, 9, then 0 to 7.
    const int span = flags.testFlag(Qt::MatchWrap) ? rows : rows - from;
    for (int step = 0; step < span && (hits < 0 || found.size() < hits); ++step) {
        const int row = (from + step) % rows;
        // Searches the whole number, not the text cut for the cell. The spare row is empty and
        // cannot match a text with a digit.
        const QString cell = textAt(row, MobilePhoneColumn);
        const QString cellKey = PhoneKey(cell);
        const bool hit = kind == Qt::MatchStartsWith
            ? cell.startsWith(text, Qt::CaseInsensitive) || cellKey.startsWith(key, Qt::CaseInsensitive)
            : cell.contains(text, Qt::CaseInsensitive) || cellKey.contains(key, Qt::CaseInsensitive);
        if (hit)
            found.append(index(row, MobilePhoneColumn));
    }
    return found;
}

}  // namespace telvoro
