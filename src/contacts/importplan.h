#pragma once

#include "addressbook/addressbookfile.h"
#include "contacts/contacttext.h"
#include "contacts/csv.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What an import will add: the entries of a contact file, each as it would
// be stored, with what stands in the way of storing it as it was typed, the
// duplicates, and the ticks of the preview. No window here.
namespace telvoro {

// The entries of a file read by ReadContactFile; for CSV, layout is filled
// with the separator, header and mapping found (a later ParseCsv with a
// changed layout reads the file anew).
ContactParse ParseContacts(const ContactFileRead &file, CsvLayout &layout);

// Why an entry cannot be stored as typed and how it would be stored instead.
struct EntryCheck
{
    QString problem;         // empty: stored as it is
    AddressBookEntry fixed;  // the proposal: "|" as "/", line breaks as spaces,
                             // letters Windows-1251 lacks in their nearest form or left out
};
EntryCheck CheckEntry(const AddressBookEntry &entry);

class ImportPlan
{
public:
    struct Row
    {
        ImportedContact source;  // as the file has it
        AddressBookEntry entry;  // as it would be stored: the fix, or the user's edit
        QString problem;         // why entry differs from the file, if it does
        QString duplicateOf;     // empty, or where it is already: "уже есть …"
        bool inBook = false;     // a duplicate of an entry of the book
        bool ticked = true;
    };

    ImportPlan() = default;
    // book: the entries the address book holds now.
    ImportPlan(QList<ImportedContact> contacts, const AddressBookEntries &book);

    qsizetype size() const { return m_rows.size(); }
    const Row &row(qsizetype i) const { return m_rows[i]; }
    const QList<Row> &rows() const { return m_rows; }

    void setTicked(qsizetype i, bool ticked);
    // The user's own text for one field (0 FirstName … 3 Email); checked as
    // the file's was, so what is stored is what the preview shows.
    void setField(qsizetype i, int field, const QString &text);

    qsizetype bookSize() const { return m_bookSize; }
    qsizetype tickedCount() const { return m_ticked; }
    qsizetype skippedCount() const { return m_rows.size() - m_ticked; }
    // How many more entries the book can take.
    qsizetype room() const { return qMax<qsizetype>(0, MaxAddressBookEntries - m_bookSize); }
    bool fits() const { return m_ticked <= room(); }

    // "будет добавлено N, пропущено M", and what to do when it does not fit.
    QString countLine() const;
    // The ticked entries in file order.
    QList<AddressBookEntry> tickedEntries() const;
    // The groups the ticked rows name (a CSV of this program's "Группы"
    // column): each name with the PhoneKeys of its rows.
    QHash<QString, QStringList> tickedGroups() const;
    // The same for the ticked rows and the rows already in the book, which
    // are not added again but still name their groups: what the program's
    // own export gives back of groups lost since.
    QHash<QString, QStringList> groupsWithBookRows() const;

private:
    void applyCheck(Row &row, const AddressBookEntry &typed);
    void findDuplicates();
    QHash<QString, QStringList> groupsOfRows(bool withBookRows) const;

    QList<Row> m_rows;
    QHash<QString, qsizetype> m_bookKeys;  // key → 1-based number in the book
    qsizetype m_bookSize = 0;
    qsizetype m_ticked = 0;
};

// The import's save: appends entries to the book under its lock, all or
// nothing, unless the book would then hold more than MaxAddressBookEntries.
SaveResult AppendImportedEntries(const QString &folder, const QList<AddressBookEntry> &entries);

// Writes the address book of folder to path as vCard 3.0 or CSV, through the
// safe save; the result's error is user-facing.
// groupsOf gives the names of the groups a number is in, for the CSV's
// "Группы" column; without it, or when no entry is in a group, the column is
// left out and the file is what it always was.
SaveResult ExportAddressBook(const QString &folder, const QString &path, ContactFormat format,
                             const std::function<QStringList(const QString &phone)> &groupsOf = {});

}  // namespace telvoro
