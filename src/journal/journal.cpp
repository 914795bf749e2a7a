#include "journal/journal.h"

#include "core/applicationfolder.h"
#include "core/fileio.h"
#include "platform/filecheck.h"
#include "platform/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

namespace telvoro {

namespace {

// How long a read waits for a writer to finish its line before it reads anyway.
constexpr std::chrono::milliseconds kReadLockWait{2000};

// How often a rewrite tries to put its new file in place where an open file
// cannot be replaced.
constexpr int kSaveAttempts = 5;

QString NativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString WriteError(const QString &path, const QString &reason)
{
    return QStringLiteral("Не удалось записать в журнал отправки «%1»: %2.").arg(NativePath(path), reason);
}

QString HeaderError(const QString &path, JournalHeader header, int version)
{
    if (header == JournalHeader::NewerVersion) {
        return QStringLiteral("Журнал отправки «%1» записан более новой версией программы (версия формата %2). "
                              "Файл не изменён.")
            .arg(NativePath(path))
            .arg(version);
    }
    return QStringLiteral("Файл «%1» не является журналом отправки Telvoro. Файл не изменён.").arg(NativePath(path));
}

bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

struct Journal::Attempts
{
    QMutex mutex;
    QSet<qint64> running;
    QHash<qint64, QString> unsaved;
};

qint64 Journal::NewId()
{
    // Random, so that two programs appending to one journal never share an
    // id; file order, not the id, tells which attempt is newer.
    for (;;) {
        const qint64 id = qint64(QRandomGenerator::system()->generate64() % quint64(999'999'999'999'999'999LL)) + 1;
        if (id > 0)
            return id;
    }
}

namespace {

// Now, in local time with its offset.
QDateTime Now()
{
    // The zone's offset looked up at most once a minute: each look costs
    // stat() calls of the zone file, a good part of an append, and offsets
    // change only at whole minutes (a zone changed in the system shows
    // within a minute).
    static thread_local qint64 validUntil = 0;
    static thread_local int offset = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    constexpr qint64 Minute = 60000;
    if (now >= validUntil || now < validUntil - Minute) {
        offset = QDateTime::fromMSecsSinceEpoch(now, Qt::LocalTime).offsetFromUtc();
        validUntil = (now / Minute + 1) * Minute;
    }
    return QDateTime::fromMSecsSinceEpoch(now, Qt::OffsetFromUTC, offset);
}

}  // namespace

QString JournalRunningText()
{
    return QStringLiteral("Отправка ещё идёт");
}

QString JournalInterruptedText()
{
    return QStringLiteral("Программа завершилась во время отправки");
}

QString JournalUnsavedText(const QString &error)
{
    return QStringLiteral("запись об итоге не сохранена: %1").arg(error);
}

Journal::Journal(const QString &folder)
    : m_path(DataFilePath(folder, JournalFileName))
    , m_lockWait(DataFileLock::DefaultWait)
    , m_file(std::make_unique<LockedFile>())
    , m_attempts(std::make_shared<Attempts>())
{}

std::unique_ptr<Journal> Journal::sibling() const
{
    auto other = std::make_unique<Journal>(QFileInfo(m_path).absolutePath());
    other->m_path = m_path;
    other->m_attempts = m_attempts;
    return other;
}

Journal::~Journal() = default;

QString Journal::path() const
{
    return m_path;
}

std::optional<qint64> Journal::begin(const SendRequest &request, QString *error)
{
    const qint64 id = NewId();
    if (!begin(id, request, error))
        return std::nullopt;
    return id;
}

bool Journal::begin(qint64 id, const SendRequest &request, QString *error)
{
    // A journal made before its files were the user's alone keeps its mode.
    WarnIfReadableByOthers(m_path);
    if (!append(FormatStartLine(id, Now(), request.phone, request.name, request.text), true, error))
        return false;
    const QMutexLocker locker(&m_attempts->mutex);
    m_attempts->running.insert(id);
    return true;
}

bool Journal::finish(qint64 id, SendOutcome outcome, const QString &reason, QString *error)
{
    QString why;
    const bool written = append(FormatFinishLine(id, Now(), outcome, reason), false, &why);
    {
        // Running until here: a read meanwhile sees the start alone.
        const QMutexLocker locker(&m_attempts->mutex);
        if (!written)
            m_attempts->unsaved.insert(id, why);
        m_attempts->running.remove(id);
    }
    if (!written && error)
        *error = why;
    return written;
}

// An append takes only the lock on the journal file itself, not the
// DataFileLock with its lock file and sync to the disk: that one costs about
// as much as a whole send to a gateway nearby. Rewrites (a trim, a torn line
// dropped, remove, clear, the first line of a new journal) still hold the
// DataFileLock, and an append that finds one held, or that must rewrite,
// starts again under it; LockedFile in core/fileio.h says why no line is lost.
bool Journal::append(const QByteArray &line, bool start, QString *error)
{
    const Step step = appendOnce(line, start, false, error);
    if (step != Step::NeedsDataFileLock)
        return step == Step::Done;
    const DataFileLock lock(m_path, m_lockWait);
    if (!lock.isLocked())
        return Fail(error, lock.error());
    return appendOnce(line, start, true, error) == Step::Done;
}

Journal::Step Journal::appendOnce(const QByteArray &line, bool start, bool underDataFileLock, QString *error)
{
    auto failed = [&](const QString &text) {
        Fail(error, text);
        return Step::Failed;
    };
    auto rewritten = [&](qsizetype keep) {
        if (!underDataFileLock)
            return Step::NeedsDataFileLock;
        return rewrite({}, keep, line, error) ? Step::Done : Step::Failed;
    };
    LockedFile &locked = *m_file;
    // Unlocked after a line written (and kept open where it may be), else closed.
    struct Release
    {
        LockedFile &file;
        bool written = false;
        ~Release() { written ? file.unlock() : file.close(); }
    } release{locked};
    switch (
        locked.open(m_path, underDataFileLock ? LockedFile::AppendUnderDataFileLock : LockedFile::Append, m_lockWait)) {
    case LockedFile::Opened:
        break;
    case LockedFile::Missing:
        return rewritten(-1);
    case LockedFile::Deferred:
        return Step::NeedsDataFileLock;
    case LockedFile::Failed:
        return failed(WriteError(m_path, locked.reason()));
    }
    QFile &file = locked.file();
    const FileIdentity identity = locked.identity();

    const qint64 size = file.size();
    auto readAt = [&](qint64 from, QByteArray &bytes) {
        bytes.resize(size - from);
        return file.seek(from) && file.read(bytes.data(), bytes.size()) == bytes.size();
    };
    qsizetype starts = 0;
    bool torn = false;
    QByteArray bytes;
    const bool known = m_known.size > 0 && m_known.identity == identity && size >= m_known.size;
    // From the last line end known: what others appended since (nothing,
    // mostly: then there is nothing to read).
    if (known && size == m_known.size) {
        starts = m_known.starts;
    } else if (known && readAt(m_known.size - 1, bytes) && bytes.startsWith('\n')) {
        starts = m_known.starts + CountJournalStarts(QByteArrayView(bytes).sliced(1));
        torn = !bytes.endsWith('\n');
    } else {
        m_known = Known();
        // Too large to read whole: trimmed from its end (see rewrite()).
        if (size > MaxDataFileSize) {
            locked.close();
            return rewritten(KeepRecords - 1);
        }
        if (!readAt(0, bytes))
            return failed(WriteError(m_path, QStringLiteral("ошибка чтения")));
        int version = 0;
        const JournalHeader header = CheckJournalHeader(bytes, &version);
        if (header == JournalHeader::NotAJournal || header == JournalHeader::NewerVersion)
            return failed(HeaderError(m_path, header, version));
        if (header == JournalHeader::Empty) {
            locked.close();
            return rewritten(-1);
        }
        starts = CountJournalStarts(bytes);
        torn = !bytes.endsWith('\n');
    }
    // A line cut short by a kill is dropped with the rewrite, never glued
    // to the new one; so are the oldest records once there are too many.
    const bool trim = start && (starts + 1 > TrimAbove || size + line.size() > TrimAboveBytes);
    if (torn || trim) {
        locked.close();
        return rewritten(trim ? KeepRecords - 1 : -1);
    }
    // One write() at the end, under the exclusive lock.
    const qint64 written = file.pos() == size || file.seek(size) ? file.write(line) : -1;
    if (written != line.size()) {
        const QString reason = file.errorString();
        // A part of a line would read as a torn one: the file goes back to its old end.
        file.resize(size);
        return failed(WriteError(m_path,
                                 written < 0 || reason.isEmpty() || reason == QLatin1String("Unknown error")
                                     ? QStringLiteral("ошибка записи")
                                     : QStringLiteral("ошибка записи (%1)").arg(reason)));
    }
    m_known = Known{identity, size + written, starts + (start ? 1 : 0)};
    release.written = true;
    return Step::Done;
}

namespace {

// What a rewrite needs of the file open in locked: all of it, or, for a file
// too large to read whole, its first line and its last KeepBytes from a line
// start; for a clear, its first line alone.
FileReadResult ReadForRewrite(LockedFile &locked, bool firstLineOnly)
{
    QFile &file = locked.file();
    const qint64 size = file.size();
    if (!firstLineOnly && size <= MaxDataFileSize)
        return locked.readAll();
    FileReadResult result;
    result.status = FileReadResult::Ok;
    // The first line is the format's name and version: short.
    QByteArray head(qMin<qint64>(size, 256), Qt::Uninitialized);
    if (!file.seek(0) || file.read(head.data(), head.size()) != head.size()) {
        result.status = FileReadResult::Unreadable;
        result.error = ReadErrorText(file.fileName(), QStringLiteral("ошибка чтения"));
        return result;
    }
    const qsizetype nl = head.indexOf('\n');
    head.truncate(nl < 0 ? head.size() : nl + 1);
    result.data = head;
    if (firstLineOnly || nl < 0)
        return result;
    const qint64 from = size - Journal::KeepBytes;
    QByteArray tail(size - from, Qt::Uninitialized);
    if (!file.seek(from) || file.read(tail.data(), tail.size()) != tail.size()) {
        result.status = FileReadResult::Unreadable;
        result.error = ReadErrorText(file.fileName(), QStringLiteral("ошибка чтения"));
        return result;
    }
    // From the first whole line on.
    const qsizetype first = tail.indexOf('\n');
    result.data.append(first < 0 ? QByteArrayView() : QByteArrayView(tail).sliced(first + 1));
    return result;
}

}  // namespace

// Under the DataFileLock: the journal rewritten through the safe save, with
// extra (a line, or nothing) after the kept lines; clearAll: the first line
// alone, the old file read no further than its own first line.
bool Journal::rewrite(const QSet<qint64> &drop, qsizetype keep, const QByteArray &extra, QString *error, bool clearAll)
{
    m_known = Known();
    m_file->close();
    QByteArray current;
    {
        // Appends still under way end first; the lock is let go before the
        // save (see LockedFile).
        LockedFile locked;
        switch (locked.open(m_path, LockedFile::RewriteUnderDataFileLock, m_lockWait)) {
        case LockedFile::Opened: {
            FileReadResult file = ReadForRewrite(locked, clearAll);
            if (file.status == FileReadResult::Unreadable)
                return Fail(error, file.error);
            current = std::move(file.data);
            break;
        }
        case LockedFile::Missing:
        case LockedFile::Deferred:
            break;
        case LockedFile::Failed:
            return Fail(error, ReadErrorText(m_path, locked.reason()));
        }
    }
    int version = 0;
    const JournalHeader header = CheckJournalHeader(current, &version);
    if (header == JournalHeader::NotAJournal || header == JournalHeader::NewerVersion)
        return Fail(error, HeaderError(m_path, header, version));
    QByteArray data = clearAll ? JournalHeaderLine()
                               : RewriteJournal(current, drop, keep, KeepBytes - qint64(extra.size()));
    current.clear();
    data.append(extra);
    // Where no open file may be replaced (Windows), an appender may have it
    // open for a moment before it gives way: the save is tried again then.
    const int attempts = OpenFileMayBeReplaced() ? 1 : kSaveAttempts;
    SaveResult saved;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        saved = SaveWholeFile(m_path, data);
        if (saved || attempt == attempts)
            break;
        QThread::msleep(20);
    }
    if (!saved)
        return Fail(error, saved.error);
    // Nobody appends before the DataFileLock is let go.
    const FileIdentity identity = IdentityAt(CheckDataFile(m_path));
    if (identity.known)
        m_known = Known{identity, data.size(), CountJournalStarts(data)};
    return true;
}

bool Journal::remove(const QList<qint64> &ids, QString *error)
{
    const DataFileLock lock(m_path, m_lockWait);
    if (!lock.isLocked())
        return Fail(error, lock.error());
    if (CheckDataFile(m_path).status == DataFileCheck::Missing)
        return true;
    return rewrite(QSet<qint64>(ids.cbegin(), ids.cend()), -1, QByteArray(), error);
}

bool Journal::clear(QString *error)
{
    const DataFileLock lock(m_path, m_lockWait);
    if (!lock.isLocked())
        return Fail(error, lock.error());
    if (CheckDataFile(m_path).status == DataFileCheck::Missing)
        return true;
    return rewrite({}, 0, QByteArray(), error, true);
}

Journal::ReadResult Journal::read() const
{
    ReadResult result;
    FileReadResult file;
    bool tooLarge = false;
    {
        // No rewrite while it reads (on Windows the rewrite could not
        // replace the open file), and appends under way end first; a folder
        // where no lock can be made (read-only) is still read.
        const std::chrono::milliseconds wait = qMin(m_lockWait, kReadLockWait);
        const DataFileLock lock(m_path, wait);
        LockedFile locked;
        switch (locked.open(m_path, LockedFile::Read, wait)) {
        case LockedFile::Opened:
            // One too large to read whole (from before the size bound) shows its newest records.
            tooLarge = locked.file().size() > MaxDataFileSize;
            file = ReadForRewrite(locked, false);
            break;
        case LockedFile::Missing:
        case LockedFile::Deferred:
            break;
        case LockedFile::Failed:
            file.status = FileReadResult::Unreadable;
            file.error = ReadErrorText(m_path, locked.reason());
            break;
        }
    }
    if (file.status == FileReadResult::Missing)
        return result;
    if (file.status == FileReadResult::Unreadable) {
        result.error = file.error;
        return result;
    }
    JournalParse parsed = ParseJournal(std::move(file.data), MaxReadRecords);
    if (parsed.status != JournalParse::Ok) {
        result.error = HeaderError(m_path,
                                   parsed.status == JournalParse::NewerVersion ? JournalHeader::NewerVersion
                                                                               : JournalHeader::NotAJournal,
                                   parsed.version);
        return result;
    }
    for (JournalRecord &record : parsed.records) {
        if (!record.completed) {
            const QMutexLocker locker(&m_attempts->mutex);
            const QString unsaved = m_attempts->unsaved.value(record.id);
            record.reason = !unsaved.isEmpty()            ? JournalUnsavedText(unsaved)
                : m_attempts->running.contains(record.id) ? JournalRunningText()
                                                          : JournalInterruptedText();
        }
    }
    result.records = std::move(parsed.records);
    QStringList warnings;
    if (parsed.tornTail)
        warnings << QStringLiteral("Последняя строка журнала оборвана (программа была прервана во время записи) и "
                                   "пропущена.");
    if (parsed.badLines > 0)
        warnings << QStringLiteral("Пропущено строк журнала, которые не удалось прочитать: %1.").arg(parsed.badLines);
    if (tooLarge)
        warnings << QStringLiteral("Журнал больше %1 МБ: показаны только последние записи. Следующая отправка "
                                   "сократит его.")
                        .arg(MaxDataFileSize / (1024 * 1024));
    if (parsed.skippedOld > 0)
        warnings << QStringLiteral("Показаны последние %1 записей; более старые (%2) пропущены.")
                        .arg(MaxReadRecords)
                        .arg(parsed.skippedOld);
    result.warning = warnings.join(QLatin1Char(' '));
    return result;
}

}  // namespace telvoro
