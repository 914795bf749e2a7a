// Opens the address-book window on large books and prints how long it takes
// until the window is on screen and the peak memory. Prints figures only;
// never fails on time. The books are written and opened by child processes
// of their own, so that each peak is the opening's alone (ru_maxrss carries
// over from a parent into its children).
//
//   bench_form3                        all sizes
//   bench_form3 write <folder> <count> write a book (a child)
//   bench_form3 open <folder> <count>  open it (a child)

#include "addressbook/addressbookfile.h"
#include "addressbook/form3.h"
#include "app/dialogs.h"
#include "peakmemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

bool writeBook(const QString &folder, qsizetype count)
{
    QList<AddressBookEntry> entries;
    entries.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        entries.append({QStringLiteral("Имя%1").arg(i), QStringLiteral("Фамилия%1").arg(i),
                        QStringLiteral("+7 900 %1").arg(i, 7, 10, QLatin1Char('0')),
                        QStringLiteral("user%1@example.ru").arg(i)});
    }
    const SaveResult written = WriteAddressBook(folder, entries);
    if (!written)
        std::fprintf(stderr, "%s\n", qPrintable(written.error));
    return written.ok();
}

int openBook(const QString &folder, qsizetype count)
{
    const qint64 fileBytes = QFileInfo(folder + QLatin1Char('/') + AddressBookFileName).size();
    QWidget main;
    Dialogs dialogs(&main, folder);
    const long before = PeakRssKiB();

    QElapsedTimer timer;
    timer.start();
    dialogs.openAddressBook();
    Form3 *form = dialogs.addressBookWindow();
    if (!form || !QTest::qWaitForWindowExposed(form))
        return 2;
    QCoreApplication::processEvents();  // the first paint
    const double shownMs = timer.nsecsElapsed() / 1e6;
    const long peak = PeakRssKiB();

    timer.restart();
    dialogs.destroyAll();
    const double closedMs = timer.nsecsElapsed() / 1e6;

    std::printf("%9lld entries  %6.1f MB file  shown after %8.1f ms  destroyed in %7.1f ms  "
                "peak RSS %7.1f MB (%.1f MB before opening)\n",
                static_cast<long long>(count), fileBytes / 1e6, shownMs, closedMs, peak / 1024.0, before / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "write") == 0) {
        QCoreApplication app(argc, argv);
        return writeBook(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toLongLong()) ? 0 : 2;
    }
    if (argc == 4 && qstrcmp(argv[1], "open") == 0) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        return openBook(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toLongLong());
    }

    QCoreApplication app(argc, argv);
    std::printf("Address-book window: time until shown (target for 32,766 entries: under 100 ms)\n");
    std::fflush(stdout);
    int status = 0;
    for (const qsizetype count : {qsizetype(0), qsizetype(32766), qsizetype(1000000)}) {
        QTemporaryDir dir;
        if (!dir.isValid())
            return 1;
        for (const char *step : {"write", "open"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QLatin1String(step), dir.path(), QString::number(count)});
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                std::printf("%lld entries: the %s step failed\n", static_cast<long long>(count), step);
                status = 1;
                break;
            }
        }
    }
    return status;
}
