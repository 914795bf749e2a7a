#pragma once

// The address book as a plain list of entries, for the tests, the benchmarks
// and the fuzzer. The program itself reads and writes only the compact form
// (AddressBookEntries); this list form is written independently of it, line
// by line, and serves as the reference the compact form is checked against.

#include "addressbook/addressbookfile.h"
#include "core/cp1251.h"
#include "core/datafile.h"
#include "core/linefile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <cstring>

namespace telvoro {

// A read of the address book with its entries as a list (book stays empty).
struct AddressBookList : AddressBookReadResult
{
    QList<AddressBookEntry> entries;
};

// The reference parser: the file's bytes, one entry a line, "|" between the
// fields; missing fields empty, pieces after the fourth dropped.
inline AddressBookList ParseAddressBookList(QByteArrayView data)
{
    static constexpr std::array<QString AddressBookEntry::*, 4> fields = {
        &AddressBookEntry::FirstName,
        &AddressBookEntry::LastName,
        &AddressBookEntry::MobilePhone,
        &AddressBookEntry::Email,
    };
    constexpr int pieces = int(fields.size());
    AddressBookList result;
    result.status = AddressBookReadResult::Ok;
    const QList<QByteArrayView> lines = SplitLines(data);
    result.entries.reserve(lines.size());
    for (const QByteArrayView line : lines) {
        AddressBookEntry &entry = result.entries.emplace_back();
        const char *p = line.data();
        const char *const end = p + line.size();
        int piece = 0;
        for (;;) {
            const char *q = static_cast<const char *>(memchr(p, '|', end - p));
            if (!q)
                q = end;
            if (piece < pieces)
                entry.*fields[piece] = Cp1251::decode(QByteArrayView(p, q - p));
            ++piece;
            if (q == end)
                break;
            p = q + 1;
        }
        if (piece < pieces)
            ++result.incompleteLines;
        else if (piece > pieces)
            ++result.extraPieceLines;
    }
    return result;
}

// The program's read of the file, its book as a list.
inline AddressBookList AsList(AddressBookReadResult read)
{
    AddressBookList result;
    result.entries = read.book.toList();
    read.book = AddressBookEntries();
    static_cast<AddressBookReadResult &>(result) = std::move(read);
    return result;
}

inline AddressBookList ReadAddressBookList(const QString &folder)
{
    return AsList(ReadAddressBook(folder));
}

inline AddressBookList LoadAddressBookList(const QString &folder, const NoticeCallback &notice)
{
    return AsList(LoadAddressBook(folder, notice));
}

// The bytes of a list, each line made by the program's FormatAddressBookLine;
// on a refusal, its error (bytes empty).
inline QString FormatAddressBook(const QList<AddressBookEntry> &entries, QByteArray &bytes)
{
    bytes.clear();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString refusal = FormatAddressBookLine(entries[i], bytes, i + 1);
        if (!refusal.isEmpty()) {
            bytes.clear();
            return refusal;
        }
    }
    return QString();
}

// Writes a list as the program saves a file: under its lock, safely.
inline SaveResult WriteAddressBook(const QString &folder, const QList<AddressBookEntry> &entries)
{
    QByteArray bytes;
    const QString refusal = FormatAddressBook(entries, bytes);
    if (!refusal.isEmpty())
        return {refusal};
    return DataFile(folder, AddressBookFileName, QString()).save(bytes);
}

}  // namespace telvoro
