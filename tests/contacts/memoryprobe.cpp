// Reads one contact file as the import does (the checked read, the parse
// and the plan) and prints its peak memory (VmHWM) over what the process had
// before, in KiB: "<peak> <entries> <error>". A child of
// tst_contactmemory, so that each file's peak is its own.

#include "contacts/contactload.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

using namespace telvoro;

namespace {

// The high-water mark of this program's own memory: getrusage's ru_maxrss
// would keep the parent's from before the exec.
long PeakKiB()
{
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
#endif
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
#ifdef Q_OS_LINUX
    // A read that runs away ends here, not with the machine's memory.
    const rlim_t limit = rlim_t(2) * 1024 * 1024 * 1024;
    const rlimit cap{limit, limit};
    setrlimit(RLIMIT_AS, &cap);
#endif
    const long base = PeakKiB();
    const ContactLoad load = LoadContactFile(args[1], args[2]);
    const long peak = PeakKiB();
    if (base < 0 || peak < 0)
        return 3;
    std::printf("%ld %lld %s\n", peak - base, qlonglong(load.plan.size()), load.error.toUtf8().constData());
    return 0;
}
