// The several-recipients window at scale. Prints figures; never fails on time.
//
// 1. 1,000 recipients through the real window against a loopback gateway
//    (a thread of its own, answering 200 at once): the time per recipient
//    beside a minimal Qt client sending the same bodies one at a time on
//    fresh connections in the same run (goal: within 1.2x), the longest
//    stall of the window's event loop and the longest repaint of the window
//    while it sends (goal: none over 50 ms), and the resident memory after
//    100, 500 and 1,000 recipients (goal: flat). With and without the journal,
//    and with a personalised text ({Имя} and {Фамилия} from a 1,000-entry
//    book; goal: within 1.2x per recipient of the plain one).
// 2. A 10,000-entry address book: Ctrl+A in its window, then "отправить
//    выбранным" until the mailing window is painted with the list (goal:
//    under 200 ms).

#include "addressbook/addressbookfile.h"
#include "addressbook/form3.h"
#include "app/dialogs.h"
#include "gui/commandlabel.h"
#include "gui/fixedrowgrid.h"
#include "gui/messagebox.h"
#include "journal/journal.h"
#include "mailing/mailing.h"
#include "mailing/mailingwindow.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace telvoro;

namespace {

// Answers every request "200 OK" as soon as its body is in, then closes.
class Gateway : public QTcpServer
{
public:
    // The connection is made with the gateway itself as context, so the handler runs in whichever
    // thread the gateway lives in when the signal comes. That keeps it right after BenchSending
    // moves the object to another thread.
    Gateway()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                // A request may arrive in several pieces, so each connection collects its own
                // bytes here. The disconnected handler below frees the buffer together with the
                // socket.
                auto *buffer = new QByteArray;
                connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const qsizetype at = buffer->toLower().indexOf("content-length:");
                    // 15 is the length of "content-length:". From "Content-Length: 42" the cut
                    // leaves " 42", trimmed and read as 42. A request without the header counts as
                    // having no body.
                    const int length = at < 0
                        ? 0
                        : buffer->mid(at + 15, buffer->indexOf('\r', at) - at - 15).trimmed().toInt();
                    // The 4 is the blank line that ends the head. With the head ending at 200 and
                    // a body of 42 bytes, the answer waits until 246 bytes are in.
                    if (buffer->size() < end + 4 + length)
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
                                  "Connection: close\r\n\r\nOK\n");
                    // Closes only after the pending answer has been written, and the disconnected
                    // signal that follows triggers the clean-up.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
            }
        });
    }
};

// Resident memory from the second field of statm, which counts pages; the factor 4 gives KiB for
// pages of 4 KiB. Returns -1 where the file can't be opened or has no such field.
long CurrentRssKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}

// Pads the number to seven digits, so 42 gives +79000000042. Numbers stay distinct and of equal
// length up to 9,999,999, well above the counts used here.
QString PhoneOf(int i)
{
    return QStringLiteral("+7900%1").arg(i, 7, 10, QLatin1Char('0'));
}

const QString kName = QStringLiteral("Ольга");
const QString kText = QStringLiteral("Собрание в 18:00, не опаздывайте");
const QString kPersonalText = QStringLiteral("{Имя} {Фамилия}, собрание в 18:00, не опаздывайте");

// The same requests from a minimal client: one QNetworkAccessManager, the
// header the gateway needs, a fresh connection each.
double MinimalClientMs(const QUrl &endpoint, int count)
{
    QNetworkAccessManager manager;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        // Drops the connections the manager keeps, so that the next post has to open a new one.
        manager.clearConnectionCache();
        QNetworkReply *reply = manager.post(request, BuildBody(PhoneOf(i), kName, kText));
        // A loop for each request holds back the next post until this reply has finished, which
        // keeps the sending strictly one at a time.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
    }
    return clock.nsecsElapsed() / 1e6;
}

// Figures of one pass through the window: times in milliseconds, memory in KiB. rss100 and rss500
// stay 0 when the run has fewer recipients, as in the warm-up with 50.
struct WindowRun
{
    double ms = 0, longestStallMs = 0, longestRepaintMs = 0;
    long rss100 = 0, rss500 = 0, rssEnd = 0;
    int delivered = 0;
};

WindowRun WindowMs(const QUrl &base, int count, std::shared_ptr<Journal> journal, const QString &text = kText,
                   const QString &bookFolder = QString())
{
    MailingWindowSettings settings;
    settings.gateway.base = base;
    settings.gateway.journal = std::move(journal);
    settings.folder = bookFolder;
    ComposeDraft draft;
    draft.set(kName, text);
    settings.draft = &draft;
    QWidget main;
    MailingWindow window(settings, &main);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("mailing window not exposed\n");
    QList<MailingRecipient> recipients;
    for (int i = 0; i < count; ++i)
        recipients.append({QStringLiteral("Абонент %1").arg(i), PhoneOf(i)});
    window.addRecipients(recipients);

    WindowRun run;
    QElapsedTimer beat;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        run.longestStallMs = std::max(run.longestStallMs, beat.nsecsElapsed() / 1e6 - 10);
        beat.restart();
    });
    // A repaint now and then, as the window's own updates and exposures bring.
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        window.repaint();
        run.longestRepaintMs = std::max(run.longestRepaintMs, t.nsecsElapsed() / 1e6);
    });
    Mailing *mailing = window.mailing();
    QObject::connect(mailing, &Mailing::progressChanged, [&](int done, int) {
        if (done == 100)
            run.rss100 = CurrentRssKiB();
        if (done == 500)
            run.rss500 = CurrentRssKiB();
    });
    QEventLoop loop;
    QObject::connect(mailing, &Mailing::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    beat.start();
    heartbeat.start(10);
    painter.start(100);
    window.findChild<CommandLabel *>(QStringLiteral("sendCommand"))->click();
    loop.exec();
    run.ms = clock.nsecsElapsed() / 1e6;
    run.rssEnd = CurrentRssKiB();
    run.delivered = mailing->count(Mailing::State::Delivered);
    return run;
}

void BenchSending()
{
    constexpr int count = 1000;
    QThread thread;
    Gateway gateway;
    gateway.listen(QHostAddress::LocalHost, 0);
    gateway.moveToThread(&thread);
    thread.start();
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(gateway.serverPort()));
    const QUrl endpoint = GatewayEndpoint(base);
    QTemporaryDir folder;
    auto journal = std::make_shared<Journal>(folder.path());
    QTemporaryDir bookFolder;
    QList<AddressBookEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({QStringLiteral("Имя%1").arg(i), QStringLiteral("Фамилия%1").arg(i), PhoneOf(i), QString()});
    if (!AppendAddressBookEntries(bookFolder.path(), entries))
        std::printf("book not written\n");

    // Warm up both, then alternate so that neither gets the warmer machine.
    MinimalClientMs(endpoint, 50);
    WindowMs(base, 50, nullptr);
    double minimal = 0;
    WindowRun plain, journalled, personal;
    for (int round = 0; round < 2; ++round) {
        minimal += MinimalClientMs(endpoint, count) / 2;
        const WindowRun a = WindowMs(base, count, nullptr);
        const WindowRun b = WindowMs(base, count, journal);
        const WindowRun c = WindowMs(base, count, nullptr, kPersonalText, bookFolder.path());
        if (round == 0 || a.ms < plain.ms)
            plain = a;
        if (round == 0 || b.ms < journalled.ms)
            journalled = b;
        if (round == 0 || c.ms < personal.ms)
            personal = c;
    }
    std::printf("1,000 recipients, loopback gateway answering at once\n");
    std::printf("  minimal Qt client:          %.3f ms per recipient\n", minimal / count);
    for (const auto &[what, run] :
         {std::pair{"mailing window, no journal", plain}, std::pair{"mailing window, journal on", journalled},
          std::pair{"personalised, no journal", personal}}) {
        std::printf("  %-27s %.3f ms per recipient (%.2fx), %d delivered\n", (std::string(what) + ":").c_str(),
                    run.ms / count, run.ms / minimal, run.delivered);
        std::printf("      longest event-loop stall %.1f ms, longest repaint %.1f ms\n", run.longestStallMs,
                    run.longestRepaintMs);
        std::printf("      resident memory after 100 / 500 / 1,000: %.1f / %.1f / %.1f MiB\n", run.rss100 / 1024.0,
                    run.rss500 / 1024.0, run.rssEnd / 1024.0);
    }
    std::printf("  personalised / plain:       %.2fx per recipient\n", personal.ms / plain.ms);
    QMetaObject::invokeMethod(
        &gateway, [&gateway] { gateway.close(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

void BenchTenThousand()
{
    constexpr int count = 10000;
    QTemporaryDir folder;
    QList<AddressBookEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({QStringLiteral("Имя%1").arg(i), QStringLiteral("Фамилия%1").arg(i), PhoneOf(i), QString()});
    if (!AppendAddressBookEntries(folder.path(), entries)) {
        std::printf("book not written\n");
        return;
    }
    SetMessageBoxHandler([](const MessageBoxRecord &) {});
    QWidget main;
    Dialogs dialogs(&main, folder.path());
    MailingWindowSettings settings;
    settings.gateway.base = QUrl(QStringLiteral("http://127.0.0.1:9"));
    settings.folder = folder.path();
    ComposeDraft draft;
    draft.set(kName, kText);
    settings.draft = &draft;
    dialogs.setMailingSettings(settings);
    dialogs.openAddressBook();
    Form3 *book = dialogs.addressBookWindow();
    if (!book || !QTest::qWaitForWindowExposed(book)) {
        std::printf("address book not shown\n");
        return;
    }
    auto *grid = book->findChild<FixedRowGrid *>(QStringLiteral("MSGrid"));
    grid->setFocus();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    const double selectMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    book->findChild<CommandLabel *>(QStringLiteral("sendSelectedCommand"))->click();
    MailingWindow *window = dialogs.mailingWindow();
    const bool shown = window && QTest::qWaitForWindowExposed(window);
    if (window)
        window->repaint();
    const double openMs = clock.nsecsElapsed() / 1e6;
    const int rows = window ? window->mailing()->rowCount() : 0;
    std::printf("10,000-entry address book\n");
    std::printf("  Ctrl+A: %.1f ms; \"отправить выбранным\" to the painted list: %.1f ms (%d rows%s)\n", selectMs,
                openMs, rows, shown ? "" : ", window not exposed");
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Each run destroys its window. Without this, the last window closing could make the
    // application quit and end a later event loop too early.
    QApplication::setQuitOnLastWindowClosed(false);
    BenchSending();
    BenchTenThousand();
    return 0;
}
