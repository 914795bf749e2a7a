// Reads and writes address books of 32,766 and 1,000,000 entries and prints
// the times and the peak memory. A benchmark, not a test: it never fails on
// time. The target is a 32,766-entry read under 20 ms. Then the odd files: a
// 250 MB address book and a 250 MB profile of nothing but line ends, and a
// profile with a 10 MB first name.
//
//   bench_files [REPEATS]   (default 15)

#include "addressbook/addressbookfile.h"
#include "peakmemory.h"
#include "profile/profilefile.h"
#include "support/addressbooklist.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace telvoro;

namespace {

// The peak of one phase: Linux lets a process reset its high-water mark.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

long StatusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QList<AddressBookEntry> MakeEntries(int count)
{
    QList<AddressBookEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        AddressBookEntry e;
        e.FirstName = QStringLiteral("Абонент%1").arg(i);
        e.LastName = QStringLiteral("Петрова");
        e.MobilePhone = QString::number(79000000000LL + i);
        e.Email = i % 3 ? QStringLiteral("user%1@example.ru").arg(i) : QString();
        entries.append(e);
    }
    return entries;
}

struct Timing
{
    double min = 0;
    double median = 0;
};

// step returns what it made, so that freeing it is not part of the time.
template<typename F>
Timing Measure(int repeats, F &&step)
{
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        [[maybe_unused]] const auto made = step();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

bool Run(const QString &folder, int count, int repeats)
{
    QList<AddressBookEntry> entries = MakeEntries(count);
    const QString path = QDir(folder).filePath(AddressBookFileName);
    bool ok = true;

    const Timing write = Measure(repeats, [&] {
        const SaveResult saved = WriteAddressBook(folder, entries);
        if (!saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error));
            ok = false;
        }
        return saved.ok();
    });
    const qint64 bytes = QFileInfo(path).size();
    entries = {};  // so that the read's peak is its own

    // The memory one read needs on top of what the process holds.
    ResetPeak();
    const long before = StatusKiB("VmRSS:");
    long readPeak = -1;
    {
        const AddressBookList once = ReadAddressBookList(folder);
        readPeak = StatusKiB("VmHWM:") - before;
    }
    // What the window's form holds (its peak would hide in the pages the
    // list's read has just freed; the 250 MB case below shows one).
    const qsizetype compactBytes = ReadAddressBook(folder).book.memoryBytes();
    const Timing compactRead = Measure(repeats, [&] { return ReadAddressBook(folder).book.size(); });
    qsizetype readCount = 0;
    const Timing read = Measure(repeats, [&] {
        AddressBookList result = ReadAddressBookList(folder);
        readCount = result.entries.size();
        return result;
    });
    if (readCount != count) {
        std::fprintf(stderr, "read %lld entries of %d\n", qlonglong(readCount), count);
        ok = false;
    }
    const Timing append = Measure(std::max(1, repeats / 3), [&] {
        AddressBookEntry e;
        e.FirstName = QStringLiteral("Новый");
        ok = AppendAddressBookEntry(folder, e).ok() && ok;
        return ok;
    });

    std::printf("%9d entries, %5.1f MB file: read %7.2f ms (min %7.2f), write %7.2f ms (min %7.2f), "
                "append %7.2f ms; one read needs %ld KiB; process peak RSS (ru_maxrss) %ld KiB\n",
                count, bytes / 1e6, read.median, read.min, write.median, write.min, append.median, readPeak,
                PeakRssKiB());
    std::printf("%9s the window's compact read %7.2f ms (min %7.2f), holds %lld KiB\n", "", compactRead.median,
                compactRead.min, qlonglong(compactBytes / 1024));
    return ok;
}

bool WriteRepeated(const QString &path, const QByteArray &head, char byte, qint64 count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    const QByteArray chunk(1024 * 1024, byte);
    for (qint64 left = count; left > 0; left -= chunk.size()) {
        const qint64 n = qMin<qint64>(left, chunk.size());
        if (file.write(chunk.constData(), n) != n)
            return false;
    }
    return true;
}

// The files of a hostile or broken folder: none may cost more than a small
// multiple of its size, nor abort.
bool RunOddFiles(const QString &folder)
{
    bool ok = true;
    const qint64 size = qint64(250) * 1000 * 1000;

    if (!WriteRepeated(QDir(folder).filePath(ProfileFileName), QByteArray(), '\n', size))
        return false;
    ResetPeak();
    long before = StatusKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    ProfileReadResult profile = ReadProfile(folder);
    std::printf("profile of 250 MB of line ends: read %.2f ms, needs %ld KiB (status %d)\n", timer.nsecsElapsed() / 1e6,
                StatusKiB("VmHWM:") - before, int(profile.status));
    ok = ok && profile.status == ProfileReadResult::Ok;

    if (!WriteRepeated(QDir(folder).filePath(ProfileFileName), QByteArray(), '\xC6', 10 * 1000 * 1000))
        return false;
    timer.restart();
    profile = ReadProfile(folder);
    std::printf("profile with a 10 MB first name: read %.2f ms (%lld characters)\n", timer.nsecsElapsed() / 1e6,
                qlonglong(profile.profile.FirstName.size()));

    if (!WriteRepeated(QDir(folder).filePath(AddressBookFileName), QByteArray(), '\n', size))
        return false;
    ResetPeak();
    before = StatusKiB("VmRSS:");
    timer.restart();
    {
        const AddressBookReadResult book = ReadAddressBook(folder);
        std::printf("address book of 250 MB of line ends: compact read %.0f ms, %lld entries, needs %ld KiB, "
                    "holds %lld KiB (%.2f bytes an entry)\n",
                    timer.nsecsElapsed() / 1e6, qlonglong(book.book.size()), StatusKiB("VmHWM:") - before,
                    qlonglong(book.book.memoryBytes() / 1024), double(book.book.memoryBytes()) / book.book.size());
        ok = ok && book.book.size() == size;
    }
    QFile::remove(QDir(folder).filePath(AddressBookFileName));
    QFile::remove(QDir(folder).filePath(ProfileFileName));
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("address book, median of %d runs (the 32,766-entry read aims at under 20 ms)\n", repeats);
    std::printf("peak RSS at start %ld KiB\n", PeakRssKiB());
    bool ok = Run(dir.path(), 32766, repeats);
    ok = Run(dir.path(), 1000000, std::max(1, repeats / 5)) && ok;

    ok = RunOddFiles(dir.path()) && ok;

    // The profile, for scale.
    UserProfile p;
    p.FirstName = QStringLiteral("Иван");
    QElapsedTimer t;
    t.start();
    const int profileRuns = 200;
    for (int i = 0; i < profileRuns; ++i)
        ok = WriteProfile(dir.path(), p).ok() && ReadProfile(dir.path()).status == ProfileReadResult::Ok && ok;
    std::printf("profile write + read: %.3f ms each\n", t.nsecsElapsed() / 1e6 / profileRuns);
    return ok ? 0 : 1;
}
