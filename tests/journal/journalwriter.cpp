// Writes to a send journal from a process of its own, for the tests of
// several writers and of a program ended during an attempt.
//   telvoro-journalwriter <folder> append <count> <tag>   count whole attempts, texts "<tag> <i>"
//   telvoro-journalwriter <folder> begin <text>           one start, then the process ends
// Exits 0 when every write succeeded, 1 otherwise (the error on stderr).

#include "journal/journal.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace telvoro;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    Journal journal(args[1]);
    QString error;
    auto failed = [&] {
        // UTF-8, as the suite reads it: qPrintable() would be the ANSI code
        // page on Windows, where the Russian letters become "?".
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    };
    if (args[2] == QLatin1String("begin"))
        return journal.begin({QStringLiteral("+70000000000"), QStringLiteral("Дочерний"), args[3]}, &error) ? 0
                                                                                                            : failed();
    if (args[2] != QLatin1String("append") || args.size() < 5)
        return 2;
    const int count = args[3].toInt();
    for (int i = 0; i < count; ++i) {
        const auto id = journal.begin({QStringLiteral("+7%1").arg(i), args[4],
                                       QStringLiteral("%1 %2\tс табуляцией\r\nи строкой").arg(args[4]).arg(i)},
                                      &error);
        if (!id || !journal.finish(*id, SendOutcome::Delivered, QStringLiteral("Шлюз ответил: 200 OK"), &error))
            return failed();
    }
    return 0;
}
