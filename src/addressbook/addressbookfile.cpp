#include "addressbook/addressbookfile.h"

#include "core/applicationfolder.h"
#include "core/cp1251.h"
#include "core/linefile.h"

#include <array>
#include <cstring>

namespace {

// The fields in the order of the pieces of a line.
constexpr std::array<QString AddressBookEntry::*, 4> kFields = {
    &AddressBookEntry::FirstName,
    &AddressBookEntry::LastName,
    &AddressBookEntry::MobilePhone,
    &AddressBookEntry::Email,
};
constexpr int kPieces = int(kFields.size());
constexpr char kSeparator = '|';

QString AddressBookPath(const QString &folder)
{
    return DataFilePath(folder, AddressBookFileName);
}

AddressBookReadResult StatusOnly(AddressBookReadResult::Status status, const QString &error = QString())
{
    AddressBookReadResult result;
    result.status = status;
    result.error = error;
    return result;
}

}  // namespace

QString AddressBookFieldCaption(int index)
{
    static const std::array<QString, kPieces> captions = {
        QStringLiteral("Имя"),
        QStringLiteral("Фамилия"),
        QStringLiteral("Сотовый телефон"),
        QStringLiteral("E-mail адрес"),
    };
    return index >= 0 && index < kPieces ? captions[index] : QString();
}

QString AddressBookFirstStartText()
{
    return FirstStartText(QStringLiteral("Файл адресной книги не найден."));
}

AddressBookReadResult ParseAddressBook(QByteArrayView data)
{
    AddressBookReadResult result;
    result.status = AddressBookReadResult::Ok;
    const QList<QByteArrayView> lines = SplitLines(data);
    result.entries.reserve(lines.size());
    for (const QByteArrayView line : lines) {
        AddressBookEntry &entry = result.entries.emplace_back();
        // The separator is ASCII, so splitting the bytes splits the text.
        const char *p = line.data();
        const char *const end = p + line.size();
        int piece = 0;
        for (;;) {
            const char *q = static_cast<const char *>(memchr(p, kSeparator, end - p));
            if (!q)
                q = end;
            if (piece < kPieces)
                entry.*kFields[piece] = Cp1251::decode(QByteArrayView(p, q - p));
            ++piece;
            if (q == end)
                break;
            p = q + 1;
        }
        if (piece < kPieces)
            ++result.incompleteLines;
        else if (piece > kPieces)
            ++result.extraPieceLines;
    }
    return result;
}

QString FormatAddressBookLine(const AddressBookEntry &entry, QByteArray &bytes, qsizetype number)
{
    const qsizetype start = bytes.size();
    for (int i = 0; i < kPieces; ++i) {
        if (i > 0)
            bytes.append(kSeparator);
        const QString why = AppendField(entry.*kFields[i], bytes, kSeparator);
        if (!why.isEmpty()) {
            bytes.truncate(start);
            if (number > 0) {
                return QStringLiteral("Запись %1: поле «%2» %3. Адресная книга не сохранена.")
                    .arg(number)
                    .arg(AddressBookFieldCaption(i), why);
            }
            return QStringLiteral("Поле «%1» %2. Абонент не добавлен.").arg(AddressBookFieldCaption(i), why);
        }
    }
    bytes.append("\r\n", 2);
    return QString();
}

QString FormatAddressBook(const QList<AddressBookEntry> &entries, QByteArray &bytes)
{
    bytes.clear();
    qsizetype size = 0;
    for (const AddressBookEntry &entry : entries) {
        size += kPieces + 1;
        for (const auto field : kFields)
            size += (entry.*field).size();
    }
    bytes.reserve(size);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString refusal = FormatAddressBookLine(entries[i], bytes, i + 1);
        if (!refusal.isEmpty()) {
            bytes.clear();
            return refusal;
        }
    }
    return QString();
}

AddressBookReadResult ReadAddressBook(const QString &folder)
{
    const FileReadResult file = ReadWholeFile(AddressBookPath(folder));
    switch (file.status) {
    case FileReadResult::Missing:
        return StatusOnly(AddressBookReadResult::Missing);
    case FileReadResult::Unreadable:
        return StatusOnly(AddressBookReadResult::Unreadable, file.error);
    case FileReadResult::Ok:
        break;
    }
    return ParseAddressBook(file.data);
}

SaveResult WriteAddressBook(const QString &folder, const QList<AddressBookEntry> &entries)
{
    QByteArray bytes;
    const QString refusal = FormatAddressBook(entries, bytes);
    if (!refusal.isEmpty())
        return {refusal};
    return SaveWholeFile(AddressBookPath(folder), bytes);
}

SaveResult AppendAddressBookEntry(const QString &folder, const AddressBookEntry &entry)
{
    QByteArray line;
    const QString refusal = FormatAddressBookLine(entry, line);
    if (!refusal.isEmpty())
        return {refusal};

    // All or nothing: the old bytes and the new line are saved as a whole, so
    // a failure leaves the file as it was, and lines this program does not
    // understand survive byte for byte.
    const QString path = AddressBookPath(folder);
    FileReadResult file = ReadWholeFile(path);
    if (file.status == FileReadResult::Unreadable)
        return {file.error};
    AppendLine(file.data, QByteArrayView(line).chopped(2));
    return SaveWholeFile(path, file.data);
}

SaveResult CreateEmptyAddressBook(const QString &folder)
{
    return SaveWholeFile(AddressBookPath(folder), QByteArray());
}

AddressBookReadResult LoadAddressBook(const QString &folder, const NoticeCallback &notice)
{
    return LoadWithFirstStart<AddressBookReadResult>(
        AddressBookPath(folder), AddressBookFirstStartText(), notice, [&] { return ReadAddressBook(folder); },
        [&] { return CreateEmptyAddressBook(folder); });
}
