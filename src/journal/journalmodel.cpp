/*
 * Shows journal records as a table, newest first, narrowed by a search text. m_records keeps the
 * order it was given, oldest at the front, and m_folded holds one case-folded string per record at
 * the same index. m_rows maps a shown row to a record index, so a search rebuilds that list and
 * leaves the records where they are. A row number therefore holds only until the next reset, while
 * an id can be looked up again through rowOfId().
 */
#include "journal/journalmodel.h"

#include "gui/longtext.h"
#include "gui/look.h"

namespace telvoro {

JournalModel::JournalModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

// The current search stays in force for the new records. The whole change lies inside the model
// reset, because views must not ask for data while the three lists disagree.
void JournalModel::setRecords(QList<JournalRecord> records)
{
    beginResetModel();
    m_records = std::move(records);
    // Made now, while the window opens, rather than at the first key.
    m_folded.clear();
    m_folded.reserve(m_records.size());
    for (const JournalRecord &r : std::as_const(m_records)) {
        // A line feed cannot be typed into the search box, so no match spans two fields.
        m_folded.append((r.phone + QLatin1Char('\n') + r.name + QLatin1Char('\n') + r.text).toCaseFolded());
    }
    m_rows.clear();
    const QString folded = m_search.toCaseFolded();
    m_rows.reserve(m_records.size());
    // Backwards, as the records come oldest first: three records give the rows 2, 1, 0.
    for (qsizetype i = m_records.size() - 1; i >= 0; --i) {
        if (folded.isEmpty() || matches(int(i), folded))
            m_rows.append(int(i));
    }
    endResetModel();
}

// record is an index into m_records, not a row, and folded must already be case-folded like the
// stored text.
bool JournalModel::matches(int record, const QString &folded) const
{
    return m_folded[record].contains(folded);
}

void JournalModel::setSearch(const QString &text)
{
    // An unchanged text causes no reset, which would make views lose their selection.
    if (text == m_search)
        return;
    const QString folded = text.toCaseFolded();
    // Typing on narrows what is shown: only the rows shown now can match.
    const bool narrows = !m_search.isEmpty() && folded.contains(m_search.toCaseFolded());
    m_search = text;
    QList<int> rows;
    if (narrows) {
        // What contains the new text contains the old one too: going from "an" to "ann", a record
        // hidden before cannot come back. The order of m_rows carries over.
        for (const int i : std::as_const(m_rows)) {
            if (matches(i, folded))
                rows.append(i);
        }
    } else {
        rows.reserve(m_records.size());
        for (qsizetype i = m_records.size() - 1; i >= 0; --i) {
            if (folded.isEmpty() || matches(int(i), folded))
                rows.append(int(i));
        }
    }
    // The new list is complete by now, so only the swap lies inside the reset.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// row is not checked and must be below rowCount(). The reference must not be kept across
// setRecords().
const JournalRecord &JournalModel::recordAt(int row) const
{
    return m_records[m_rows[row]];
}

// Looks through the shown rows only, so -1 can also mean that the search hides the record.
int JournalModel::rowOfId(qint64 id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_records[m_rows[row]].id == id)
            return row;
    }
    return -1;
}

QString JournalModel::columnCaption(int column)
{
    switch (column) {
    case TimeColumn:
        return QStringLiteral("Дата");
    case PhoneColumn:
        return QStringLiteral("Номер");
    case NameColumn:
        return QStringLiteral("Имя");
    case MessageColumn:
        return QStringLiteral("Сообщение");
    case OutcomeColumn:
        return QStringLiteral("Итог");
    default:
        return QString();
    }
}

QString JournalModel::timeText(const JournalRecord &record)
{
    // Gives the clock time at the offset the record carries, without converting it to the present
    // zone.
    return record.time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString JournalModel::firstLine(const QString &text)
{
    // Stops at the first line break or one character past MaxShownFieldChars, so a very long
    // message is not scanned to its end.
    qsizetype end = 0;
    while (end < text.size() && end <= MaxShownFieldChars && text[end] != QLatin1Char('\r')
           && text[end] != QLatin1Char('\n'))
        ++end;
    // "Hi", a line feed and "there" stop at 2, and the rest is marked by an ellipsis. The endsWith
    // test keeps a second one from being added.
    const bool more = end < text.size();
    QString line = ShownText(text.left(end));
    if (more && !line.endsWith(QChar(0x2026)))
        line += QChar(0x2026);
    return line;
}

QString JournalModel::outcomeText(const JournalRecord &record)
{
    const QString outcome = OutcomeText(record.outcome);
    return record.reason.isEmpty() ? outcome : outcome + QStringLiteral(": ") + ShownText(record.reason);
}

// A valid parent is a cell, and cells of a table have no children.
int JournalModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int JournalModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const JournalRecord &record = recordAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case TimeColumn:
            return timeText(record);
        case PhoneColumn:
            return ShownText(record.phone);
        case NameColumn:
            return ShownText(record.name);
        case MessageColumn:
            return firstLine(record.text);
        case OutcomeColumn:
            return outcomeText(record);
        }
        break;
    case Qt::ToolTipRole:
        switch (index.column()) {
        case TimeColumn:
            // The offset tells a record made in another time zone.
            return record.time.toString(Qt::ISODate);
        case MessageColumn: {
            QString text = ShownText(record.text);
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            return text;
        }
        case OutcomeColumn:
            return outcomeText(record);
        }
        break;
    case Qt::ForegroundRole:
        if (index.column() == OutcomeColumn) {
            switch (record.outcome) {
            case SendOutcome::Delivered:
                return Colors::Green;
            case SendOutcome::NotSent:
                return Colors::Red;
            case SendOutcome::Unknown:
                return Colors::Navy;
            }
        }
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header gets no text. section needs no check, as columnCaption() answers an
    // unknown column with an empty string.
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return columnCaption(section);
    return QVariant();
}

}  // namespace telvoro
