// Reads and writes address books of 32,766 and 1,000,000 entries and prints
// the times and the peak memory. A benchmark, not a test: it never fails on
// time. The target is a 32,766-entry read under 20 ms.
//
//   bench_files [REPEATS]   (default 15)

#include "addressbook/addressbookfile.h"
#include "peakmemory.h"
#include "profile/profilefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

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
        const AddressBookReadResult once = ReadAddressBook(folder);
        readPeak = StatusKiB("VmHWM:") - before;
    }
    qsizetype readCount = 0;
    const Timing read = Measure(repeats, [&] {
        AddressBookReadResult result = ReadAddressBook(folder);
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
