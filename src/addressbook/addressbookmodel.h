#pragma once

#include "addressbook/addressbookfile.h"

#include <QAbstractTableModel>
#include <QList>

namespace telvoro {

// The rows of the address-book grid: one row per entry, each with the running
// number it was given at load, and one empty spare row at the end. The spare
// row is not an entry: it cannot be removed and is never saved, so the entries
// shown are always the entries a save writes.
class AddressBookModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NumberColumn, FirstNameColumn, LastNameColumn, MobilePhoneColumn, EmailColumn, ColumnCount };

    explicit AddressBookModel(QObject *parent = nullptr);

    // Replaces every row; the entries are numbered 1, 2, 3 … in order.
    void setEntries(AddressBookEntries entries);
    // Inserts before the spare row, numbered after the highest number shown.
    void appendEntry(const AddressBookEntry &entry);
    // Removes an entry row; the spare row and rows out of range are refused.
    bool removeEntry(int row);

    qsizetype entryCount() const { return m_entries.size(); }
    const AddressBookEntries &entries() const { return m_entries; }
    bool isSpareRow(int row) const { return row == int(m_entries.size()); }
    int numberAt(int row) const;                // 0 for the spare row
    QString textAt(int row, int column) const;  // empty for the spare row
    // What the cell shows: textAt, a long field cut (see gui/longtext.h).
    QString shownTextAt(int row, int column) const;

    // The caption shown above a column: "№", "Имя", … Screen readers get it
    // as the column's header, though the grid shows no header.
    static QString columnCaption(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The grid's type-to-find: in the phone column a number is found as
    // written and also without its spaces, dashes and brackets ("+7333555"
    // finds "+7 333 555 00 11"); the book keeps the number as written.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

private:
    // The numbers are given at load and never renumbered: a delete leaves a
    // gap. They only grow from row to row, so a list of runs holds them: the
    // rows from row on are numbered number, number + 1, … up to the next run.
    struct NumberRun
    {
        qsizetype row;
        int number;
    };
    qsizetype runOf(qsizetype row) const;

    AddressBookEntries m_entries;
    QList<NumberRun> m_runs;  // one per gap, plus one
};

}  // namespace telvoro
