#pragma once

#include "journal/journalformat.h"

#include <QAbstractTableModel>
#include <QList>

namespace telvoro {

// The rows of the journal window: the records newest first, those that match
// the search only. The grid asks for the rows in sight alone, so a journal of
// 100,000 records costs its list of row numbers and nothing per cell.
class JournalModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, PhoneColumn, NameColumn, MessageColumn, OutcomeColumn, ColumnCount };

    explicit JournalModel(QObject *parent = nullptr);

    // records oldest first, as Journal::read gives them; the search stays.
    void setRecords(QList<JournalRecord> records);
    // Keeps the records whose number, name or text holds text, letter case
    // aside (Cyrillic too); an empty text keeps all.
    void setSearch(const QString &text);
    QString search() const { return m_search; }

    qsizetype recordCount() const { return m_records.size(); }
    const JournalRecord &recordAt(int row) const;
    int rowOfId(qint64 id) const;  // -1 when not shown

    static QString columnCaption(int column);
    // What the columns show.
    static QString timeText(const JournalRecord &record);
    static QString firstLine(const QString &text);
    static QString outcomeText(const JournalRecord &record);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool matches(int record, const QString &folded) const;

    QList<JournalRecord> m_records;  // oldest first
    // Each record's number, name and text, case folded, so that a search
    // compares plain characters: some five times faster than a comparison
    // that folds as it goes, for twice the text's memory.
    QStringList m_folded;
    QList<int> m_rows;  // indices into m_records, newest first
    QString m_search;
};

}  // namespace telvoro
