// Opens the address-book window on large books and prints how long it takes
// until the window is on screen, the peak memory and the longest repaint of
// the grid. Prints figures only; never fails on time. Beside the books of
// many entries: a 250 MB file of nothing but line ends (goal: peak under
// 1 GB) and a book with a 10 MB field (goal: no repaint over 50 ms). The books are written and opened by child
// processes of their own, so that each peak is the opening's alone (ru_maxrss carries over from a parent into its
// children).
//
//   bench_form3                        all sizes
//   bench_form3 write <folder> <count> write a book (a child); count "blank"
//                                      or "long" for the two odd books
//   bench_form3 open <folder> <count>  open it (a child)

#include "addressbook/addressbookfile.h"
#include "addressbook/addressbookmodel.h"
#include "addressbook/form3.h"
#include "app/dialogs.h"
#include "gui/fixedrowgrid.h"
#include "gui/messagebox.h"
#include "peakmemory.h"
#include "support/addressbooklist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace telvoro;

namespace {

bool writeOddBook(const QString &folder, const QString &kind)
{
    QFile file(folder + QLatin1Char('/') + AddressBookFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (kind == QLatin1String("blank")) {
        const QByteArray chunk(1024 * 1024, '\n');
        for (int i = 0; i < 250; ++i) {
            if (file.write(chunk) != chunk.size())
                return false;
        }
        return true;
    }
    // Three ordinary entries around one whose first name is 10 MB long.
    QByteArray bytes = "Anna|Petrova|7333|\r\n";
    bytes += QByteArray(10 * 1000 * 1000, '\xC6') + "|Long|7444|long@example.ru\r\n";
    bytes += "Ivan|Sidorov|7555|\r\nOlga|Smirnova|7666|\r\n";
    return file.write(bytes) == bytes.size();
}

// Repaints the grid as a user's scrolling and window switching would, and
// returns the longest single repaint: rows selected at the top, then the
// view at the last row and in the middle.
double longestRepaintMs(Form3 *form)
{
    auto *grid = form->findChild<FixedRowGrid *>(QStringLiteral("MSGrid"));
    if (!grid)
        return -1;
    QAbstractItemModel *model = grid->model();
    double longest = 0;
    for (int i = 0; i < 24; ++i) {
        const int rows = model->rowCount();
        const int row = i < 20 ? i % 4 : i == 20 ? rows - 1 : i == 21 ? rows / 2 : i == 22 ? 0 : rows - 2;
        grid->selectRow(std::clamp(row, 0, rows - 1));
        QElapsedTimer timer;
        timer.start();
        grid->viewport()->repaint();
        longest = std::max(longest, timer.nsecsElapsed() / 1e6);
    }
    return longest;
}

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

int openBook(const QString &folder, const QString &kind)
{
    const qint64 fileBytes = QFileInfo(folder + QLatin1Char('/') + AddressBookFileName).size();
    // The boxes of odd files (lines not of four fields) are answered at once.
    SetMessageBoxHandler([](const MessageBoxRecord &) {});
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
    const double repaintMs = longestRepaintMs(form);
    const qsizetype entries = form->model()->entryCount();

    timer.restart();
    dialogs.destroyAll();
    const double closedMs = timer.nsecsElapsed() / 1e6;

    const char *name = kind == QLatin1String("blank") ? "line ends"
        : kind == QLatin1String("long")               ? "10 MB field"
                                                      : "";
    std::printf("%9lld entries  %6.1f MB file %-11s shown after %8.1f ms  destroyed in %7.1f ms  "
                "peak RSS %7.1f MB (%.1f MB before opening)  longest repaint %6.1f ms\n",
                static_cast<long long>(entries), fileBytes / 1e6, name, shownMs, closedMs, peak / 1024.0,
                before / 1024.0, repaintMs);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "write") == 0) {
        QCoreApplication app(argc, argv);
        const QString kind = QString::fromLocal8Bit(argv[3]);
        if (kind == QLatin1String("blank") || kind == QLatin1String("long"))
            return writeOddBook(QString::fromLocal8Bit(argv[2]), kind) ? 0 : 2;
        return writeBook(QString::fromLocal8Bit(argv[2]), kind.toLongLong()) ? 0 : 2;
    }
    if (argc == 4 && qstrcmp(argv[1], "open") == 0) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        return openBook(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }

    QCoreApplication app(argc, argv);
    std::printf("Address-book window: time until shown (target for 32,766 entries: under 100 ms)\n");
    std::fflush(stdout);
    int status = 0;
    for (const char *count : {"0", "32766", "1000000", "blank", "long"}) {
        QTemporaryDir dir;
        if (!dir.isValid())
            return 1;
        for (const char *step : {"write", "open"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QLatin1String(step), dir.path(), QString::fromLatin1(count)});
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                std::printf("%s entries: the %s step failed\n", count, step);
                status = 1;
                break;
            }
        }
    }
    return status;
}
