// Runs one file operation and prints its outcome, for the fault tests: they
// run it under a file-size limit or inside a private mount namespace.
//
//   telvoro-fileop [--fsize BYTES] OPERATION FOLDER [ARGUMENT]
//
// Prints "notice: <title>" for every first-start notice, then "ok", or
// "status: <n>" and "error: <text>"; a load then prints what it read
// ("first name: <text>", "entries: <n>"). Exit code 0 on success, 1 on an
// error, 2 on a usage error.
//
// For the tests of several writers at once:
//   append-many FOLDER COUNT PREFIX  COUNT adds of "PREFIX-<i>", one after
//                                    the other; prints "failed: <error>" for
//                                    each failed add
//   hold-lock FOLDER FILE            holds FILE's lock, prints "locked" and
//                                    waits until killed

#include "addressbook/addressbookfile.h"
#include "profile/profilefile.h"
#include "support/addressbooklist.h"

#include "core/applicationfolder.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <type_traits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace telvoro;

namespace {

void Print(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

int Report(const SaveResult &result)
{
    if (result.ok()) {
        Print(QStringLiteral("ok"));
        return 0;
    }
    Print(QStringLiteral("error: ") + result.error);
    return 1;
}

template<typename Read>
int ReportRead(const Read &result)
{
    Print(QStringLiteral("status: %1").arg(int(result.status)));
    const bool usable = result.usable();
    Print(usable ? QStringLiteral("ok") : QStringLiteral("error: ") + result.error);
    // What was read, last.
    if constexpr (std::is_same_v<Read, ProfileReadResult>)
        Print(QStringLiteral("first name: ") + result.profile.FirstName);
    else
        Print(QStringLiteral("entries: %1").arg(result.entries.size()));
    return usable ? 0 : 1;
}

bool LimitFileSize(qint64 bytes)
{
#ifdef Q_OS_UNIX
    // Ignored, the signal would kill us; instead the write fails with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(bytes);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
#else
    Q_UNUSED(bytes);
    return false;
#endif
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.first() == QLatin1String("--fsize")) {
        if (!LimitFileSize(args.at(1).toLongLong())) {
            Print(QStringLiteral("usage: cannot limit the file size"));
            return 2;
        }
        args = args.mid(2);
    }
    if (args.size() < 2) {
        Print(QStringLiteral("usage: telvoro-fileop [--fsize BYTES] OPERATION FOLDER [ARGUMENT]"));
        return 2;
    }
    const QString op = args.at(0);
    const QString folder = args.at(1);
    const QString arg = args.value(2);
    const NoticeCallback notice = [](const QString &title, const QString &) {
        Print(QStringLiteral("notice: ") + title);
    };

    if (op == QLatin1String("save-profile")) {
        UserProfile profile;
        profile.FirstName = arg;
        profile.LastName = QStringLiteral("Новая");
        return Report(WriteProfile(folder, profile));
    }
    if (op == QLatin1String("create-profile"))
        return Report(CreateDefaultProfile(folder));
    if (op == QLatin1String("load-profile"))
        return ReportRead(LoadProfile(folder, notice));
    if (op == QLatin1String("save-book")) {
        // ARGUMENT entries, some 40 bytes each.
        QList<AddressBookEntry> entries;
        const int count = arg.toInt();
        entries.reserve(count);
        for (int i = 0; i < count; ++i) {
            AddressBookEntry e;
            e.FirstName = QStringLiteral("Абонент %1").arg(i);
            e.LastName = QStringLiteral("Новый");
            e.MobilePhone = QString::number(79000000000LL + i);
            entries.append(e);
        }
        return Report(WriteAddressBook(folder, entries));
    }
    if (op == QLatin1String("append-book")) {
        AddressBookEntry e;
        e.FirstName = arg;
        e.LastName = QStringLiteral("Новый");
        e.MobilePhone = QStringLiteral("7333");
        return Report(AppendAddressBookEntry(folder, e));
    }
    if (op == QLatin1String("append-many")) {
        const int count = arg.toInt();
        const QString prefix = args.value(3);
        int failed = 0;
        for (int i = 0; i < count; ++i) {
            AddressBookEntry e;
            e.FirstName = QStringLiteral("%1-%2").arg(prefix).arg(i);
            e.LastName = QStringLiteral("Новый");
            e.MobilePhone = QStringLiteral("7333");
            if (const SaveResult added = AppendAddressBookEntry(folder, e); !added) {
                Print(QStringLiteral("failed: ") + added.error);
                ++failed;
            }
            // A breath between adds, as between a user's: a writer that
            // takes the lock back the moment it lets go would starve the
            // other's polls.
            QThread::usleep(1000 + QRandomGenerator::global()->bounded(2000));
        }
        Print(failed ? QStringLiteral("error: %1 adds failed").arg(failed) : QStringLiteral("ok"));
        return failed ? 1 : 0;
    }
    if (op == QLatin1String("hold-lock")) {
        const DataFileLock lock(DataFilePath(folder, arg));
        if (!lock.isLocked()) {
            Print(QStringLiteral("error: ") + lock.error());
            return 1;
        }
        Print(QStringLiteral("locked"));
        for (;;)
            QThread::sleep(60);
    }
    if (op == QLatin1String("create-book"))
        return Report(CreateEmptyAddressBook(folder));
    if (op == QLatin1String("load-book"))
        return ReportRead(LoadAddressBookList(folder, notice));

    Print(QStringLiteral("usage: unknown operation ") + op);
    return 2;
}
