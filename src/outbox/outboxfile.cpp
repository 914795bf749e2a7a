/*
 * Stores the outbox as a text file of one header line and one line per message, and lets several
 * processes change it in turn. A change holds the file's lock while it reads and parses the whole
 * file, lets a callback edit the list, and writes everything back. A file that does not parse
 * cleanly is reported with an error and never overwritten. Owner tokens, made of host, process id
 * and a random part, let any process judge whether a claimed message may still be on its way.
 */
#include "outbox/outboxfile.h"

#include "core/applicationfolder.h"
#include "core/linefile.h"
#include "platform/filecheck.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>

namespace telvoro {

namespace {

const QByteArray Header = QByteArrayLiteral("Telvoro outbox 1");
// A first line with this beginning but another ending is reported as a different format version
// and not as a foreign file.
const QByteArray HeaderStem = QByteArrayLiteral("Telvoro outbox ");
// The field order is fixed by SerializeOutbox() and ParseItem() together. A field added to one
// needs the other and this count changed too, or the program refuses its own files.
constexpr int FieldCount = 12;

// These words are part of the file format: changing one makes files already saved with it
// unreadable.
const char *StateWord(OutboxItem::State state)
{
    switch (state) {
    case OutboxItem::State::Waiting:
        return "waiting";
    case OutboxItem::State::Sending:
        return "sending";
    case OutboxItem::State::Unknown:
        return "unknown";
    case OutboxItem::State::NotSent:
        return "notsent";
    case OutboxItem::State::Missed:
        return "missed";
    }
    return "waiting";
}

// Compares against StateWord(), so the spelling lives in one place. A new state must join this
// list as well, or lines written with it would be refused as damaged.
std::optional<OutboxItem::State> StateFromWord(QByteArrayView word)
{
    for (const auto state : {OutboxItem::State::Waiting, OutboxItem::State::Sending, OutboxItem::State::Unknown,
                             OutboxItem::State::NotSent, OutboxItem::State::Missed}) {
        if (word == StateWord(state))
            return state;
    }
    return std::nullopt;
}

// Tab separates the fields; a backslash escapes itself, tab, CR and LF.
void AppendEscaped(QByteArray &out, const QString &field)
{
    // Working byte by byte is sound because every byte of a multi-byte UTF-8 character is above
    // 127 and cannot be mistaken for one of the escaped characters.
    const QByteArray utf8 = field.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
}

// The reverse of AppendEscaped(), and strict: a backslash at the end, an unknown escape such as
// \x, or bytes that are not UTF-8 give nullopt, and the whole line then counts as damaged. An
// empty field is a valid empty string.
std::optional<QString> Unescaped(QByteArrayView field)
{
    QByteArray raw;
    raw.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            raw += c;
            continue;
        }
        if (++i >= field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\':
            raw += '\\';
            break;
        case 't':
            raw += '\t';
            break;
        case 'r':
            raw += '\r';
            break;
        case 'n':
            raw += '\n';
            break;
        default:
            return std::nullopt;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(raw);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Refuses an empty field, a negative value and anything beyond 64 bits, so times and counters from
// the file are never below zero.
std::optional<qint64> Number(QByteArrayView field)
{
    bool ok = false;
    const qint64 value = QByteArray(field.data(), field.size()).toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// Exactly the form NewOutboxItemId() makes; upper-case digits are refused.
bool IsItemId(QByteArrayView field)
{
    if (field.size() != 32)
        return false;
    return std::all_of(field.begin(), field.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<OutboxItem> ParseItem(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        // The end of the line closes the last field just as a tab does, so empty fields are kept.
        // An empty line yields one empty field and fails the count below.
        if (i == line.size() || line[i] == '\t') {
            fields.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    if (fields.size() != FieldCount || !IsItemId(fields[0]))
        return std::nullopt;
    OutboxItem item;
    item.id = QString::fromLatin1(fields[0]);
    const auto due = Number(fields[1]);
    const auto state = StateFromWord(fields[2]);
    const auto phone = Unescaped(fields[3]);
    const auto name = Unescaped(fields[4]);
    const auto text = Unescaped(fields[5]);
    const auto reason = Unescaped(fields[6]);
    const auto owner = Unescaped(fields[8]);
    const auto claimed = Number(fields[9]);
    const auto attempts = Number(fields[10]);
    const auto notBefore = Number(fields[11]);
    // The limit on attempts also keeps the later conversion to int within range.
    if (!due || !state || !phone || !name || !text || !reason || !owner || !claimed || !attempts || !notBefore
        || *attempts > 1000)
        return std::nullopt;
    // An empty field means no journal record, which differs from a record numbered 0.
    if (!fields[7].isEmpty()) {
        const auto journal = Number(fields[7]);
        if (!journal)
            return std::nullopt;
        item.journalId = *journal;
    }
    item.due = *due;
    item.state = *state;
    item.phone = *phone;
    item.name = *name;
    item.text = *text;
    item.reason = *reason;
    item.owner = *owner;
    item.claimed = *claimed;
    item.attempts = int(*attempts);
    item.notBefore = *notBefore;
    return item;
}

}  // namespace

QByteArray SerializeOutbox(const QList<OutboxItem> &items)
{
    QByteArray out;
    out.reserve(64 + items.size() * 160);
    out += Header;
    out += "\r\n";
    for (const OutboxItem &item : items) {
        // Written without escaping, since an id of hex digits holds neither tab nor backslash.
        out += item.id.toLatin1();
        out += '\t';
        out += QByteArray::number(item.due);
        out += '\t';
        out += StateWord(item.state);
        out += '\t';
        AppendEscaped(out, item.phone);
        out += '\t';
        AppendEscaped(out, item.name);
        out += '\t';
        AppendEscaped(out, item.text);
        out += '\t';
        AppendEscaped(out, item.reason);
        out += '\t';
        if (item.journalId)
            out += QByteArray::number(*item.journalId);
        out += '\t';
        AppendEscaped(out, item.owner);
        out += '\t';
        out += QByteArray::number(item.claimed);
        out += '\t';
        out += QByteArray::number(item.attempts);
        out += '\t';
        out += QByteArray::number(item.notBefore);
        out += "\r\n";
    }
    return out;
}

// Items read before the fault are returned together with the error, so the outbox can still show
// them, while change() refuses to edit such a file.
OutboxRead ParseOutbox(const QByteArray &bytes)
{
    OutboxRead result;
    result.missing = false;
    // An empty file is the one just made for a first save.
    if (bytes.isEmpty())
        return result;
    const QList<QByteArrayView> lines = SplitLines(bytes);
    if (lines.isEmpty() || lines.first() != Header) {
        result.error = !lines.isEmpty() && lines.first().startsWith(HeaderStem)
            ? QStringLiteral("файл записан более новой версией программы")
            : QStringLiteral("это не файл отложенных сообщений");
        return result;
    }
    // Parsing goes on, so the complete lines can still be shown. The loop below stops before the
    // last line, whose cut-off fields could look valid and yet be wrong.
    if (!EndsWithLineEnd(bytes)) {
        result.error = QStringLiteral("последняя строка файла оборвана");
    }
    QSet<QString> ids;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!result.error.isEmpty() && i == lines.size() - 1)
            break;
        std::optional<OutboxItem> item = ParseItem(lines.at(i));
        // Ids must be unique because every change finds its items by id.
        if (!item || ids.contains(item->id)) {
            result.error = QStringLiteral("строка %1 файла повреждена").arg(i + 1);
            return result;
        }
        ids.insert(item->id);
        result.items.append(std::move(*item));
        if (result.items.size() > OutboxFile::MaxItems) {
            result.error = QStringLiteral("в файле больше %1 сообщений").arg(OutboxFile::MaxItems);
            return result;
        }
    }
    return result;
}

OutboxFile::OutboxFile(const QString &folder)
    : m_folder(folder)
    , m_path(DataFilePath(folder, FileName))
{}

OutboxRead OutboxFile::read() const
{
    const DataFileLock lock(m_path);
    if (!lock.isLocked()) {
        OutboxRead result;
        result.missing = false;
        result.error = lock.error();
        return result;
    }
    return readUnlocked();
}

// The caller must hold the file's lock; read() and change() both take it first. A missing file
// returns no error and no items, so a first save starts from an empty list.
OutboxRead OutboxFile::readUnlocked() const
{
    const FileReadResult file = ReadWholeFile(m_path, MaxFileSize);
    OutboxRead result;
    if (file.status == FileReadResult::Missing)
        return result;
    if (file.status == FileReadResult::Unreadable) {
        result.missing = false;
        result.error = file.error;
        return result;
    }
    result = ParseOutbox(file.data);
    // Set after parsing, because the assignment above replaces the whole result.
    result.stamp = StampOf(file.data, file.modified);
    if (!result.error.isEmpty())
        result.error = ReadErrorText(m_path, result.error);
    return result;
}

// The lock spans reading, editing and saving, so no other process that takes it can slip a change
// in between and have it lost. On any error or refusal the file and *after stay untouched.
SaveResult OutboxFile::change(const Edit &edit, QList<OutboxItem> *after) const
{
    const DataFileLock lock(m_path);
    if (!lock.isLocked())
        return {lock.error()};
    OutboxRead current = readUnlocked();
    if (!current.error.isEmpty())
        return {current.error};
    QList<OutboxItem> items = std::move(current.items);
    // The edit's answer has three meanings: empty saves the list, Unchanged succeeds without
    // writing, and any other text refuses the change and becomes its error.
    if (const QString refusal = edit(items); !refusal.isEmpty()) {
        if (refusal != Unchanged)
            return {refusal};
        SaveResult result;
        // Nothing was written, so the stamps before and after are the same.
        result.replaced = result.written = current.stamp;
        if (after)
            *after = std::move(items);
        return result;
    }
    if (items.size() > MaxItems)
        return {OutboxFullText()};
    SaveResult result = SaveWholeFile(m_path, SerializeOutbox(items));
    result.replaced = current.stamp;
    // A new file is the user's alone (the safe save makes it 0600).
    if (result && after)
        *after = std::move(items);
    return result;
}

// Takes the items by value because each gets its new id in place. It adds all or none: with room
// for two, a batch of three is refused whole.
SaveResult OutboxFile::add(QList<OutboxItem> items, QList<OutboxItem> *after) const
{
    return change(
        [&items](QList<OutboxItem> &current) {
            if (current.size() + items.size() > MaxItems)
                return OutboxFullText();
            for (OutboxItem &item : items) {
                item.id = NewOutboxItemId();
                current.append(item);
            }
            return QString();
        },
        after);
}

QString NewOutboxItemId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id;
    // Four words of eight digits give 32 characters. The zero padding keeps that length: 0x1f
    // becomes 0000001f, and a shorter id would fail IsItemId() on the next read.
    for (const quint32 word : words)
        id += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return id;
}

const QString &OutboxOwnerToken()
{
    // Made once and kept for the life of the process, so every claim it makes compares equal.
    // Spaces are taken out of the host name because the token is split at spaces into exactly
    // three parts.
    static const QString token = QStringLiteral("%1 %2 %3")
                                     .arg(QHostInfo::localHostName().remove(QLatin1Char(' ')))
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return token;
}

// This process's own claim holds without a time limit. On the same host the process must be alive
// and the claim fresh. For another host, or a token of some other form, only the age can be
// judged. With a limit of 90 s, a claim made at 12:00:00 holds until just before 12:01:30.
bool OwnerMayStillSend(const QString &owner, qint64 claimed, qint64 now, qint64 staleAfter)
{
    if (owner == OutboxOwnerToken())
        return true;
    const QStringList parts = owner.split(QLatin1Char(' '));
    if (parts.size() == 3 && parts.at(0) == QHostInfo::localHostName().remove(QLatin1Char(' '))) {
        bool ok = false;
        const qint64 pid = parts.at(1).toLongLong(&ok);
        // Our own process id under another token: an earlier process that ended.
        if (ok && pid == QCoreApplication::applicationPid())
            return false;
        // A living process is not enough, as the system may have given the id to an unrelated
        // program; the age limit ends such a claim too.
        return ok && ProcessAlive(pid) && now - claimed < staleAfter;
    }
    return now - claimed < staleAfter;
}

QString OutboxFullText()
{
    return QStringLiteral("Очередь отложенных сообщений полна: в ней может быть не больше %1 сообщений. "
                          "Удалите ненужные в окне «Отложенные сообщения».")
        .arg(QLocale(QLocale::Russian).toString(OutboxFile::MaxItems));
}

}  // namespace telvoro
