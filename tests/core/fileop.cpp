// Runs one file operation and prints its outcome, for the fault tests: they
// run it under a file-size limit or inside a private mount namespace.
//
//   telvoro-fileop [--fsize BYTES] OPERATION FOLDER [ARGUMENT]
//
// Prints "notice: <title>" for every first-start notice, then "ok", or
// "status: <n>" and "error: <text>". Exit code 0 on success, 1 on an
// error, 2 on a usage error.

#include "addressbook/addressbookfile.h"
#include "profile/profilefile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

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
    if (result.usable()) {
        Print(QStringLiteral("ok"));
        return 0;
    }
    Print(QStringLiteral("error: ") + result.error);
    return 1;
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
    if (op == QLatin1String("create-book"))
        return Report(CreateEmptyAddressBook(folder));
    if (op == QLatin1String("load-book"))
        return ReportRead(LoadAddressBook(folder, notice));

    Print(QStringLiteral("usage: unknown operation ") + op);
    return 2;
}
