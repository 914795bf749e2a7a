// The send journal: how long the journal window takes to open on 10,000 and
// 100,000 records, its longest repaint while scrolling and while a search is
// typed, and what one attempt's two appends cost beside a send to a loopback
// gateway (goal: under 5 %). Prints figures only; never fails on time. Each
// window opens in a child process of its own, so that each peak memory is
// that opening's alone.
//
//   bench_journal                         everything
//   bench_journal open <folder> <count>   write a journal of count records and open it (a child)
//   bench_journal append                  the appends beside a send only

#include "app/dialogs.h"
#include "core/fileio.h"
#include "gui/fixedrowgrid.h"
#include "gui/messagebox.h"
#include "journal/journal.h"
#include "journal/journalmodel.h"
#include "journal/journalwindow.h"
#include "peakmemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace telvoro;

namespace {

// Builds the whole file in memory, a start and a finish line for each record with ids from 1 to
// count, and writes it in one go. False when the file can't be opened or the write comes up short.
bool writeJournal(const QString &folder, int count)
{
    QByteArray data = JournalHeaderLine();
    // The records are 20 seconds apart, so 100,000 of them span about 23 days and still end in the
    // past when they begin 30 days ago. Above 129,600 records the last ones would lie in the
    // future.
    const QDateTime local = QDateTime::currentDateTime().addDays(-30);
    // Pinned to the UTC offset of that moment, so that every time derived with addSecs carries the
    // same offset, even across a change to or from summer time.
    const QDateTime start = local.toOffsetFromUtc(local.offsetFromUtc());
    for (int i = 0; i < count; ++i) {
        const QDateTime time = start.addSecs(i * 20);
        data += FormatStartLine(i + 1, time, QStringLiteral("+7900%1").arg(i, 7, 10, QLatin1Char('0')),
                                QStringLiteral("Отправитель %1").arg(i % 50),
                                QStringLiteral("Сообщение номер %1: привет, как дела?\r\nВторая строка текста, "
                                               "чтобы он был похож на настоящий")
                                    .arg(i));
        // Records 0, 7, 14 and so on fail, so both outcomes occur: 1,429 failures among 10,000
        // records.
        data += FormatFinishLine(i + 1, time.addSecs(1), i % 7 == 0 ? SendOutcome::NotSent : SendOutcome::Delivered,
                                 i % 7 == 0 ? QStringLiteral("Шлюз ответил: 500 Internal Server Error")
                                            : QStringLiteral("Шлюз ответил: 200 OK"));
    }
    QFile file(folder + QLatin1Char('/') + JournalFileName);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// repaint() paints before it returns, where update() would only queue the work, so the timer
// covers the painting itself.
double repaintMs(FixedRowGrid *grid)
{
    QElapsedTimer timer;
    timer.start();
    grid->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// Runs in the child. Any return other than 0 becomes its exit code, which main reports as a window
// that could not be measured.
int openJournal(const QString &folder, int count)
{
    if (!writeJournal(folder, count))
        return 2;
    const qint64 fileBytes = QFileInfo(folder + QLatin1Char('/') + JournalFileName).size();
    // Message boxes are swallowed, since nobody is there to answer one.
    SetMessageBoxHandler([](const MessageBoxRecord &) {});
    QWidget main;
    Dialogs dialogs(&main, folder);
    // This peak already includes building the journal above, in this same process, and a peak
    // never falls. It is printed beside the later one for comparison.
    const long before = PeakRssKiB();

    QElapsedTimer timer;
    timer.start();
    dialogs.openJournal();
    JournalWindow *window = dialogs.journalWindow();
    if (!window || !QTest::qWaitForWindowExposed(window))
        return 2;
    QCoreApplication::processEvents();  // the first paint
    const double shownMs = timer.nsecsElapsed() / 1e6;
    // Read before the scrolling and the search, so that neither adds to the figure for opening.
    const long peak = PeakRssKiB();

    // Both are looked up by object name. If one is renamed in the window, the run ends with 2
    // here.
    auto *grid = window->findChild<FixedRowGrid *>(QStringLiteral("grid"));
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("txtSearch"));
    if (!grid || !search)
        return 2;
    // Scrolling: a page at a time, to the end and back, and jumps.
    double scrolling = 0;
    QScrollBar *bar = grid->verticalScrollBar();
    for (int i = 0; i < 40; ++i) {
        // Three phases: steps 0 to 19 go down a page each, 20 to 29 jump by tenths of the range
        // (25 lands in the middle), and 30 to 39 stay near the end, from maximum - 30 to maximum -
        // 39.
        bar->setValue(i < 20 ? i * bar->pageStep() : i < 30 ? bar->maximum() * (i - 20) / 10 : bar->maximum() - i);
        scrolling = std::max(scrolling, repaintMs(grid));
    }
    // Typing a search letter by letter, then taking it back: each key's
    // filtering and the repaint that follows.
    double typing = 0;
    double typingTotal = 0;
    int keys = 0;
    search->setFocus();
    const QString typed = QStringLiteral("привет, как");
    // Sends one key press and release straight to the search box. Letters go in through their
    // text, so their key code may be unknown; Backspace works by its code and has no text.
    auto key = [&](const QString &text, Qt::Key code) {
        QElapsedTimer t;
        t.start();
        QTest::sendKeyEvent(QTest::Click, search, code, text, Qt::NoModifier);
        const double ms = t.nsecsElapsed() / 1e6 + repaintMs(grid);
        typing = std::max(typing, ms);
        typingTotal += ms;
        ++keys;
    };
    for (const QChar c : typed)
        key(QString(c), Qt::Key_unknown);
    // Counted while the whole phrase stands in the box, before the backspaces take it away. Every
    // message from writeJournal contains this phrase.
    const int found = window->model()->rowCount();
    for (int i = 0; i < typed.size(); ++i)
        key(QString(), Qt::Key_Backspace);
    // A search that matches nothing, the longest filtering there is.
    for (const QChar c : QStringLiteral("zzz"))
        key(QString(c), Qt::Key_unknown);

    // The mean is over 25 keys: 11 letters, 11 backspaces and the 3 of the search without matches.
    std::printf("%7d records  %6.1f MB file  shown after %7.1f ms  peak RSS %6.1f MB (%.1f before)  "
                "longest repaint scrolling %5.1f ms, typing a search %5.1f ms (mean %.1f ms a key; %d found)\n",
                count, fileBytes / 1e6, shownMs, peak / 1024.0, before / 1024.0, scrolling, typing, typingTotal / keys,
                found);
    dialogs.destroyAll();
    return 0;
}

// A gateway that answers every request 200 at once.
class LoopbackGateway : public QTcpServer
{
public:
    LoopbackGateway()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray got = socket->readAll();
                    // "sendsms" is the last field of the body that appendCost posts, so the rest
                    // of the request has arrived by then. A body without it would get no answer,
                    // and the sending loop would not end.
                    if (got.contains("sendsms")) {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
                        // Closes only after the answer has been written out. Each send therefore
                        // needs a new connection, and its time includes connecting.
                        socket->disconnectFromHost();
                    }
                });
                // Otherwise the finished sockets would pile up as children of the server until it
                // is destroyed.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

// Takes a copy to sort. With an even count it returns the upper of the two middle values: index
// 100 of 200. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

int appendCost()
{
    LoopbackGateway gateway;
    if (!gateway.listen(QHostAddress::LocalHost, 0))
        return 1;
    QNetworkAccessManager manager;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/sms/index.php?").arg(gateway.serverPort()));
    const QByteArray body = "number=7333&name=%C8%E2%E0%ED&message=%CF%F0%E8%E2%E5%F2&sendsms";
    QList<double> sends;
    for (int i = 0; i < 200; ++i) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = manager.post(request, body);
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        sends << timer.nsecsElapsed() / 1e6;
        delete reply;
    }
    std::printf("\nOne send to a loopback gateway: median %.3f ms\n", median(sends));

    for (const int existing : {0, 1000, 11000}) {
        QTemporaryDir dir;
        if (existing > 0 && !writeJournal(dir.path(), existing))
            return 1;
        Journal journal(dir.path());
        QList<double> first;
        QList<double> appends;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto id = journal.begin({QStringLiteral("7333"), QStringLiteral("Иван"), QStringLiteral("Привет")});
            if (!id || !journal.finish(*id, SendOutcome::Delivered, QStringLiteral("Шлюз ответил: 200 OK")))
                return 1;
            (i == 0 ? first : appends) << timer.nsecsElapsed() / 1e6;
        }
        // A new journal object (another program) reads the whole file at its first append.
        std::printf("journal of %5d records: one attempt's start and end %.3f ms (median; %.1f %% of the send), "
                    "the first of a new journal object %.3f ms\n",
                    existing, median(appends), 100 * median(appends) / median(sends), first.value(0));
    }
    // What every change of a data file pays: the lock alone.
    QTemporaryDir dir;
    QList<double> locks;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            const DataFileLock lock(dir.filePath(JournalFileName));
            if (!lock.isLocked())
                return 1;
        }
        locks << timer.nsecsElapsed() / 1e6;
    }
    // What an append takes instead: the journal file opened, checked and
    // locked, then unlocked and closed.
    if (!Journal(dir.path()).begin({QStringLiteral("7333"), QString(), QString()}))
        return 1;
    QList<double> fileLocks;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            LockedFile file;
            if (file.open(dir.filePath(JournalFileName), LockedFile::Append, DataFileLock::DefaultWait)
                != LockedFile::Opened)
                return 1;
        }
        fileLocks << timer.nsecsElapsed() / 1e6;
    }
    std::printf("for comparison: taking and giving back a DataFileLock %.3f ms, the journal file's own lock "
                "(open, check, lock, close) %.3f ms (medians)\n",
                median(locks), median(fileLocks));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "open") == 0) {
        // Must be set before QApplication is created, which reads it. A platform already chosen in
        // the environment is kept.
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        return openJournal(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]).toInt());
    }
    // The parent shows no window itself, so it needs no GUI application, and the network code runs
    // on this event loop as well.
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "append") == 0)
        return appendCost();
    std::printf("Journal window: time until shown (goal for 10,000 records: under 100 ms), longest repaint "
                "(goal: under 50 ms)\n");
    // The child writes to the same output, so text still in the buffer would appear after the
    // child's figures.
    std::fflush(stdout);
    int status = 0;
    for (const char *count : {"10000", "100000"}) {
        QTemporaryDir dir;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("open"), dir.path(), QLatin1String(count)});
        // Waits without a time limit. A child that didn't start, crashed or returned an error is
        // reported, and the next size still runs.
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::printf("%s records: the window could not be measured\n", count);
            status = 1;
        }
    }
    // The append part runs even when a window could not be measured; either failure makes the exit
    // code 1.
    return appendCost() == 0 ? status : 1;
}
