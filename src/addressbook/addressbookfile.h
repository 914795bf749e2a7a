#pragma once

#include "addressbook/addressbookentries.h"
#include "core/fileio.h"
#include "core/firststart.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace telvoro {

// The address book: "abooks.tvo" in the application folder, one
// "FirstName|LastName|MobilePhone|Email" line per subscriber.
struct AddressBookEntry
{
    QString FirstName;
    QString LastName;
    QString MobilePhone;
    QString Email;

    friend bool operator==(const AddressBookEntry &a, const AddressBookEntry &b)
    {
        return a.FirstName == b.FirstName && a.LastName == b.LastName && a.MobilePhone == b.MobilePhone
            && a.Email == b.Email;
    }
    friend bool operator!=(const AddressBookEntry &a, const AddressBookEntry &b) { return !(a == b); }
};

inline const QString AddressBookFileName = QStringLiteral("abooks.tvo");

struct AddressBookReadResult
{
    enum Status {
        Ok,
        Missing,         // no file (ReadAddressBook only: LoadAddressBook recovers)
        Unreadable,      // exists but cannot be read; error says why; the file is untouched
        RecoveryFailed,  // missing, and the empty file could not be created or read back; error says why
    };
    Status status = Missing;
    qsizetype incompleteLines = 0;  // lines with fewer than four pieces, kept with the missing fields empty
    qsizetype extraPieceLines = 0;  // lines with more than four pieces; a save keeps only the first four
    QString error;
    FileStamp stamp;          // Ok: what was read, for a later save to check against
    AddressBookEntries book;  // the entries

    bool usable() const { return status == Ok; }
};

QString AddressBookFirstStartText(const QString &folder);  // three lines joined by CR LF, the last naming folder

AddressBookReadResult ReadAddressBook(const QString &folder);
// The save of a window that read the file earlier: when the file's bytes are
// no longer those loaded stamps, someone else changed it meanwhile, and
// nothing is written (error: AddressBookChangedText).
SaveResult WriteAddressBookIfUnchanged(const QString &folder, const AddressBookEntries &entries,
                                       const FileStamp &loaded);
QString AddressBookChangedText(const QString &folder);
// Adds one line; the result's replaced and written stamp the file before
// and after, so that a window that read the file can follow the add.
SaveResult AppendAddressBookEntry(const QString &folder, const AddressBookEntry &entry);
// The same for several entries, all or nothing. With maxEntries >= 0 an add
// that would leave the file with more entries than that is refused (error
// says how many fit) and nothing is written.
SaveResult AppendAddressBookEntries(const QString &folder, const QList<AddressBookEntry> &entries,
                                    qsizetype maxEntries = -1);
// Creates an empty file when there is none; an existing one is left as it is.
SaveResult CreateEmptyAddressBook(const QString &folder);
// Each of them holds the file's lock for its whole run, and writes nothing
// when the lock cannot be had.
// firstRead: the file as ReadAddressBook found it a moment ago (on another
// thread while the window was being made); read here when not given.
AddressBookReadResult LoadAddressBook(const QString &folder, const NoticeCallback &notice,
                                      std::optional<AddressBookReadResult> firstRead = std::nullopt);

// The file's format without the disk (the file operations use these; so do
// the tests and the fuzzers).
// The entries of the file's bytes: status Ok, never touches the disk.
AddressBookReadResult ParseAddressBook(QByteArrayView data);
// The line of one entry with its CR LF appended to bytes; on a refusal, the
// error naming the field (and the entry's 1-based number when it is not 0),
// with bytes left as they were.
QString FormatAddressBookLine(const AddressBookEntry &entry, QByteArray &bytes, qsizetype number = 0);
// The bytes a save stores; on a refusal, the error naming the entry and the
// field (bytes empty): a "|", a line break or a character that Windows-1251
// cannot hold, or a file too large to read back.
QString FormatAddressBook(const AddressBookEntries &entries, QByteArray &bytes);
// The captions of the fields in line order, as the refusals name them.
QString AddressBookFieldCaption(int index);

}  // namespace telvoro
