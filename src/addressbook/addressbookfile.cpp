/*
 * Turns the address-book file into entries and back, leaving the disk work to DataFile.
 * ReadAddressBook combines the parsed book with a stamp of the bytes read, and
 * WriteAddressBookIfUnchanged passes that stamp back when it replaces the whole file. Appending
 * instead adds formatted lines to the file's current bytes, so it needs no earlier read. Both
 * kinds of save format their entries before asking DataFile to write, so a field that cannot be
 * stored stops them early. The formatting functions return the refusal text, and an empty string
 * means success.
 */
#include "addressbook/addressbookfile.h"

#include "core/datafile.h"
#include "core/linefile.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <array>
#include <memory>

namespace telvoro {

namespace {

// Must equal AddressBookEntries::Fields, since FormatFields uses it to index the field views.
constexpr int kPieces = 4;  // the fields of a line
// Must be the separator that AddressBookEntries::parse splits on, or saved lines would not read
// back as the same fields.
constexpr char kSeparator = '|';
// From this size on a read takes the stamp beside the parse; below it a
// thread would cost more than it saves.
constexpr qsizetype ParallelStampBytes = 256 * 1024;

DataFile AddressBookFile(const QString &folder)
{
    return DataFile(folder, AddressBookFileName, QStringLiteral("Файл адресной книги не найден."));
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

QString AddressBookFirstStartText(const QString &folder)
{
    return AddressBookFile(folder).firstStartText();
}

// Parsing has no failure result: lines with the wrong number of pieces are kept as entries and
// only counted.
AddressBookReadResult ParseAddressBook(QByteArrayView data)
{
    AddressBookReadResult result;
    result.status = AddressBookReadResult::Ok;
    result.book = AddressBookEntries::parse(data, &result.incompleteLines, &result.extraPieceLines);
    return result;
}

namespace {

// The line of one entry's fields with its CR LF appended to bytes; on a
// refusal, the error, with bytes left as they were.
QString FormatFields(const AddressBookEntries::Fieldviews &fields, QByteArray &bytes, qsizetype number)
{
    // bytes may already hold earlier lines, and a refusal at a later field comes after this line's
    // first fields were added. Cutting back to start removes just this line.
    const qsizetype start = bytes.size();
    for (int i = 0; i < kPieces; ++i) {
        if (i > 0)
            bytes.append(kSeparator);
        const QString why = AppendField(fields[i], bytes, kSeparator);
        if (!why.isEmpty()) {
            bytes.truncate(start);
            // A number above 0 names the entry in a list; 0 means a single new entry, so the text
            // speaks of the field alone.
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

QString TooLargeToSave()
{
    return QStringLiteral("Адресная книга слишком велика: файл вышел бы больше %1 МБ, и программа не смогла бы его "
                          "прочитать. Адресная книга не сохранена.")
        .arg(MaxDataFileSize / (1024 * 1024));
}

}  // namespace

QString FormatAddressBookLine(const AddressBookEntry &entry, QByteArray &bytes, qsizetype number)
{
    return FormatFields({entry.FirstName, entry.LastName, entry.MobilePhone, entry.Email}, bytes, number);
}

QString FormatAddressBook(const AddressBookEntries &entries, QByteArray &bytes)
{
    bytes.clear();
    QString refusal;
    entries.forEach([&](qsizetype i, const AddressBookEntries::Fieldviews &fields) {
        // forEach counts from 0, the refusal text from 1. Returning false at the first refusal
        // ends the walk.
        refusal = FormatFields(fields, bytes, i + 1);
        // Stops early rather than building bytes no save would write.
        if (refusal.isEmpty() && bytes.size() > MaxDataFileSize)
            refusal = TooLargeToSave();
        return refusal.isEmpty();
    });
    // Drops the lines formatted before the refusal, so the caller cannot take part of a book for a
    // whole one.
    if (!refusal.isEmpty())
        bytes = QByteArray();
    return refusal;
}

AddressBookReadResult ReadAddressBook(const QString &folder)
{
    // Both the parse and the stamp only read this result, which lets them run at the same time
    // without a lock.
    const FileReadResult file = AddressBookFile(folder).read();
    switch (file.status) {
    case FileReadResult::Missing:
        return StatusOnly(AddressBookReadResult::Missing);
    case FileReadResult::Unreadable:
        return StatusOnly(AddressBookReadResult::Unreadable, file.error);
    case FileReadResult::Ok:
        break;
    }
    // A large book's stamp is taken on a second thread while the first
    // parses: the two take about as long as each other.
    FileStamp stamp;
    std::unique_ptr<QThread> stamper;
    if (file.data.size() >= ParallelStampBytes) {
        // The thread writes stamp through a reference to this function's locals, so it must have
        // finished before stamp is read or the function returns.
        stamper.reset(QThread::create([&] { stamp = DataFile::stampOf(file); }));
        stamper->start();
    }
    AddressBookReadResult result = ParseAddressBook(file.data);
    // After wait returns, the thread's write to stamp is complete and visible here, and the
    // QThread can be destroyed.
    if (stamper)
        stamper->wait();
    else
        stamp = DataFile::stampOf(file);
    result.stamp = std::move(stamp);
    return result;
}

QString AddressBookChangedText(const QString &folder)
{
    return QStringLiteral("Файл адресной книги изменён другой программой после открытия окна:\r\n%1\r\n"
                          "Адресная книга не сохранена, файл остался без изменений. Чтобы продолжить, закройте окно "
                          "адресной книги и откройте его снова: оно покажет файл как есть (удаления, сделанные "
                          "в этом окне, придётся повторить).")
        .arg(QDir::toNativeSeparators(QFileInfo(AddressBookFile(folder).path()).absoluteFilePath()));
}

SaveResult WriteAddressBookIfUnchanged(const QString &folder, const AddressBookEntries &entries,
                                       const FileStamp &loaded)
{
    QByteArray bytes;
    const QString refusal = FormatAddressBook(entries, bytes);
    if (!refusal.isEmpty())
        return {refusal};
    return AddressBookFile(folder).saveIfUnchanged(bytes, loaded, AddressBookChangedText(folder));
}

SaveResult AppendAddressBookEntry(const QString &folder, const AddressBookEntry &entry)
{
    return AppendAddressBookEntries(folder, {entry});
}

// An empty list returns a default result without opening the file. A negative maxEntries means no
// limit.
SaveResult AppendAddressBookEntries(const QString &folder, const QList<AddressBookEntry> &entries, qsizetype maxEntries)
{
    if (entries.isEmpty())
        return {};
    QByteArray lines;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Lines collect in one buffer before the file is touched, so one bad entry refuses them
        // all. The number given is the position in this list, not in the file; a lone entry passes
        // 0.
        const QString refusal = FormatAddressBookLine(entries[i], lines, entries.size() > 1 ? i + 1 : 0);
        if (!refusal.isEmpty())
            return {refusal};
    }
    // All or nothing, the lines this program does not understand byte for
    // byte; the limit is checked under the lock, against the file as it is.
    return AddressBookFile(folder).change([&](FileReadResult &current, const FileStamp &, QByteArray &bytes) {
        bytes = std::move(current.data);
        if (maxEntries >= 0) {
            // Counts lines, blank ones included, because parse makes an entry of each. With 98
            // present, 5 to add and a limit of 100, 103 is too many and the text says 2 of 5 would
            // fit.
            const qsizetype present = SplitLines(bytes).size();
            if (present + entries.size() > maxEntries) {
                return QStringLiteral("В адресной книге %1 записей, а поместится не больше %2: добавить можно ещё %3 "
                                      "из %4. Ничего не добавлено.")
                    .arg(present)
                    .arg(maxEntries)
                    .arg(qMax<qsizetype>(0, maxEntries - present))
                    .arg(entries.size());
            }
        }
        // Without this, the first new entry would run on from an unfinished last line and the two
        // would be read as one.
        if (!EndsWithLineEnd(bytes))
            bytes.append("\r\n", 2);
        bytes.append(lines);
        return QString();
    });
}

// No bytes are a valid book: parsing them gives zero entries.
SaveResult CreateEmptyAddressBook(const QString &folder)
{
    return AddressBookFile(folder).create(QByteArray());
}

// load gets two callbacks, one to read the book and one to create an empty file; the first serves
// firstRead before it turns to the disk.
AddressBookReadResult LoadAddressBook(const QString &folder, const NoticeCallback &notice,
                                      std::optional<AddressBookReadResult> firstRead)
{
    auto read = [&] {
        if (!firstRead)
            return ReadAddressBook(folder);
        // Moved, not copied: a large book is tens of megabytes.
        AddressBookReadResult result = std::move(*firstRead);
        // Moving out of an optional leaves it holding a value, so without the reset a second call
        // would return the emptied result instead of reading the file, for instance one just
        // created.
        firstRead.reset();
        return result;
    };
    return AddressBookFile(folder).load<AddressBookReadResult>(notice, read,
                                                               [&] { return CreateEmptyAddressBook(folder); });
}

}  // namespace telvoro
