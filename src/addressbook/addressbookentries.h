#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>

namespace telvoro {

struct AddressBookEntry;

// The most entries the address-book window holds.
inline constexpr qsizetype MaxAddressBookEntries = 32766;

// The phone with spaces, dashes and brackets removed: two entries with the
// same one are the same subscriber.
QString PhoneKey(const QString &phone);

// The entries of an address book in little memory: all their text in one
// string, a mark between two fields and another at the end of each entry,
// with the start of every 64th entry remembered. An entry costs its text
// (UTF-16) and at most 8 bytes of marks (a line read from the file keeps only
// the separators it has); the positions add 1/8 byte. So a blank line of the
// file costs 2 bytes, where a list of AddressBookEntry cost some 110: a file under
// the size cap opens within about 3 times its size (its bytes while they
// are parsed, and twice its size as text).
class AddressBookEntries
{
public:
    static constexpr int Fields = 4;
    using Fieldviews = std::array<QStringView, Fields>;

    AddressBookEntries() = default;
    explicit AddressBookEntries(const QList<AddressBookEntry> &entries);

    // The entries of a file's bytes, as ParseAddressBook reads them; counts
    // the lines with too few and too many pieces.
    static AddressBookEntries parse(QByteArrayView data, qsizetype *incompleteLines, qsizetype *extraPieceLines);

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    AddressBookEntry at(qsizetype i) const;
    QString field(qsizetype i, int field) const;
    // Views into the store, valid until it changes.
    Fieldviews fields(qsizetype i) const;
    QList<AddressBookEntry> toList() const;

    // A field holding one of the two marks keeps U+FFFD in its place, which
    // a save refuses as it would have refused the mark.
    void append(const AddressBookEntry &entry);
    void removeAt(qsizetype i);

    // Calls f(index, fields) for each entry in order until it returns false.
    template<class F>
    void forEach(F &&f) const
    {
        const QStringView text(m_text);
        qsizetype pos = 0;
        for (qsizetype i = 0; i < m_count; ++i) {
            const qsizetype end = text.indexOf(QChar(EntryMark), pos);
            if (!f(i, split(text.mid(pos, end - pos))))
                return;
            pos = end + 1;
        }
    }

    // The memory the store holds, for the benchmarks.
    qsizetype memoryBytes() const;

    friend bool operator==(const AddressBookEntries &a, const AddressBookEntries &b)
    {
        return a.m_count == b.m_count && a.m_text == b.m_text;
    }
    friend bool operator!=(const AddressBookEntries &a, const AddressBookEntries &b) { return !(a == b); }

private:
    // Noncharacters: Windows-1251 decodes to neither.
    static constexpr char16_t FieldMark = 0xFDD0;
    static constexpr char16_t EntryMark = 0xFDD1;
    static constexpr qsizetype Stride = 64;

    static Fieldviews split(QStringView entry);
    qsizetype startOf(qsizetype i) const;
    void reindexFrom(qsizetype block);

    QString m_text;
    QList<qsizetype> m_starts;  // the start of entry 0, 64, 128, …
    qsizetype m_count = 0;

    // The entry looked up last: a grid asks for the cells of one row after
    // the other, so neither the row nor the next one is searched for again.
    mutable qsizetype m_lastEntry = -1;
    mutable qsizetype m_lastStart = 0;
    mutable qsizetype m_lastEnd = 0;  // where its mark is
};

}  // namespace telvoro
