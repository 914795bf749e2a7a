// The address-book reader, writer and append: any bytes read without a
// crash, every list that a write accepts reads back the same, and an
// append adds exactly one entry after the ones already there.

#include "addressbook/addressbookfile.h"
#include "core/cp1251.h"
#include "core/linefile.h"
#include "fuzzcheck.h"
#include "support/addressbooklist.h"

#include <cstdint>

using namespace telvoro;

namespace {

// Predicts, without asking the writer, whether a field can be saved; the typed-field check below
// compares this prediction with what FormatAddressBook does, so the two must change together.
bool Storable(const QString &field)
{
    for (const QChar c : field) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('|') || c == QChar(0x2028)
            || c == QChar(0x2029))
            return false;
    }
    return !Cp1251::firstUnmappable(field);
}

bool Storable(const AddressBookEntry &e)
{
    return Storable(e.FirstName) && Storable(e.LastName) && Storable(e.MobilePhone) && Storable(e.Email);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // This copy also backs the UTF-16 view taken further down, which needs aligned data.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The bytes as a file.
    const AddressBookList read = ParseAddressBookList(bytes);
    FUZZ_CHECK(read.status == AddressBookReadResult::Ok);
    // Every line yields an entry, even one with missing or extra pieces, so the counts must match.
    FUZZ_CHECK(read.entries.size() == SplitLines(bytes).size());
    FUZZ_CHECK(read.incompleteLines >= 0 && read.extraPieceLines >= 0);
    // Holds because a line may be counted as incomplete or as having extra pieces, but not both.
    FUZZ_CHECK(read.incompleteLines + read.extraPieceLines <= read.entries.size());
    QByteArray written;
    FUZZ_CHECK(FormatAddressBook(read.entries, written).isEmpty());
    // The window's compact form reads and writes the same.
    const AddressBookReadResult compact = ParseAddressBook(bytes);
    FUZZ_CHECK(compact.book.toList() == read.entries);
    FUZZ_CHECK(compact.incompleteLines == read.incompleteLines && compact.extraPieceLines == read.extraPieceLines);
    QByteArray writtenCompact;
    FUZZ_CHECK(FormatAddressBook(compact.book, writtenCompact).isEmpty() && writtenCompact == written);
    const AddressBookList again = ParseAddressBookList(written);
    FUZZ_CHECK(again.entries == read.entries);
    // The first parse may count malformed lines, but writing puts them in regular form, so the
    // second parse must count none.
    FUZZ_CHECK(again.incompleteLines == 0 && again.extraPieceLines == 0);

    // An append keeps what was there and adds one entry.
    AddressBookEntry added;
    added.FirstName = QStringLiteral("Новый");
    // Reusing the first entry makes the append a duplicate, which must still be added and not
    // merged.
    if (!read.entries.isEmpty())
        added = read.entries.constFirst();
    QByteArray line;
    FUZZ_CHECK(FormatAddressBookLine(added, line).isEmpty());
    QByteArray appended = bytes;
    // AppendLine gets the line without its two-byte end.
    AppendLine(appended, QByteArrayView(line).chopped(2));
    FUZZ_CHECK(appended.startsWith(bytes));
    const AddressBookList afterAppend = ParseAddressBookList(appended);
    FUZZ_CHECK(afterAppend.entries.size() == read.entries.size() + 1);
    FUZZ_CHECK(afterAppend.entries.mid(0, read.entries.size()) == read.entries);
    FUZZ_CHECK(afterAppend.entries.constLast() == added);

    // The bytes as typed fields, four to an entry.
    const QStringList fields = FuzzFields(reinterpret_cast<const unsigned char *>(bytes.constData()), size);
    QList<AddressBookEntry> typed;
    // One-based number of the first entry that can't be stored, 0 while there is none. With six
    // fields and a '|' in the last, the second entry is bad, so this becomes 2 and the refusal
    // must name entry 2.
    qsizetype firstBad = 0;
    for (qsizetype i = 0; i < fields.size(); i += 4) {
        AddressBookEntry e;
        // value() gives an empty string past the end, so a last group of fewer than four fields
        // still makes an entry.
        e.FirstName = fields.value(i);
        e.LastName = fields.value(i + 1);
        e.MobilePhone = fields.value(i + 2);
        e.Email = fields.value(i + 3);
        typed.append(e);
        if (!firstBad && !Storable(e))
            firstBad = typed.size();
    }
    QByteArray out;
    const QString refusal = FormatAddressBook(typed, out);
    FUZZ_CHECK(refusal.isEmpty() == (firstBad == 0));
    if (firstBad == 0) {
        const AddressBookList back = ParseAddressBookList(out);
        FUZZ_CHECK(back.entries == typed);
        FUZZ_CHECK(back.incompleteLines == 0 && back.extraPieceLines == 0);
    } else {
        // A refused write must leave no partial output, even when earlier entries were storable.
        FUZZ_CHECK(out.isEmpty());
        FUZZ_CHECK(refusal.startsWith(QStringLiteral("Запись %1: поле «").arg(firstBad)));
    }
    return 0;
}
