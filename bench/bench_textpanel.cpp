// Loads pages into the light information panel from a loopback server and
// prints, for each, the longest time the window's thread was held (the
// longest gap between the ticks of a 1 ms timer, from the request until 2 s
// after the page was shown, by the clock and by the thread's processor time)
// and the time the page's preparation takes on its own. Prints figures only; never fails on time.
//
//   bench_textpanel

#include "infopanel/infopanel.h"
#include "infopanel/pagebounds.h"
#include "infopanel/textinfopanel.h"
#include "support/testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace telvoro;

namespace {

QByteArray repeat(const QByteArray &part, int times)
{
    QByteArray out;
    out.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// A page as the gateway's server might send it: a layout table, headings,
// lists, paragraphs, links and a table of prices.
QByteArray ordinaryPage()
{
    QByteArray news;
    for (int i = 0; i < 40; ++i) {
        news += "<div class='item'><h3>Новость " + QByteArray::number(i)
            + "</h3><p>Теперь сообщения доходят быстрее: мы обновили <a href='/a'>шлюз</a> и "
              "<b>снизили</b> цены для всех операторов.</p><ul><li>МТС</li><li>Билайн</li>"
              "<li>МегаФон <ul><li>регионы</li></ul></li></ul></div>";
    }
    QByteArray prices = "<table border=1 cellpadding=2>";
    for (int row = 0; row < 30; ++row)
        prices += "<tr><td>Оператор " + QByteArray::number(row) + "</td><td>0,50 р.</td><td>1,00 р.</td></tr>";
    prices += "</table>";
    return "<html><head><meta charset='utf-8'><title>Полезная информация</title>"
           "<style>body { font-family: sans-serif } .item { margin: 4px }</style></head><body>"
           "<table width='100%'><tr><td><table><tr><td>"
        + news + "</td></tr></table></td><td>" + prices + "</td></tr></table></body></html>";
}

// The window thread's own processor time: a busy machine stretches the wall
// clock's gaps, not these.
qint64 threadCpuNs()
{
#ifdef Q_OS_UNIX
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
#else
    return 0;
#endif
}

struct Page
{
    const char *name;
    QByteArray body;
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QList<Page> pages{
        {"ordinary page", ordinaryPage()},
        {"80,000 nested div",
         "<html><body>" + repeat("<div>", 80000) + "x" + repeat("</div>", 80000) + "</body></html>"},
        {"50,000 nested ul/li",
         "<html><body>" + repeat("<ul><li>", 50000) + "x" + repeat("</li></ul>", 50000) + "</body></html>"},
        {"20,000 nested tables",
         "<html><body>" + repeat("<table><tr><td>", 20000) + "x" + repeat("</td></tr></table>", 20000)
             + "</body></html>"},
        {"50,000 unclosed ul/li", "<html><body>" + repeat("<ul><li>", 50000) + "x</body></html>"},
        {"80,000 sibling div", "<html><body>" + repeat("<div>x</div>", 80000) + "</body></html>"},
        {"one table, 60,000 cells", "<table>" + repeat("<tr>" + repeat("<td>x</td>", 100) + "</tr>", 600) + "</table>"},
        {"80,000 br", repeat("x<br>", 80000)},
        {"80,000 nested span", repeat("<span>", 80000) + "x"},
        {"1 MB paragraph", "<p>" + repeat("слово ", 90000) + "</p>"},
        {"1 MB of style",
         "<style>" + repeat("div p a { color: red }\n", 40000) + "</style>" + repeat("<p>x</p>", 2000)},
    };

    TestServer server;
    TextInfoPanel panel;
    panel.resize(561, 193);
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel))
        std::printf("panel not exposed\n");

    // Fonts and the first layout are set up once, on the first page.
    {
        server.setPage("/content.html", "<p>первая</p>");
        QSignalSpy finished(&panel, &InfoPanel::loadFinished);
        panel.navigate(server.baseUrl().resolved(QUrl("/content.html")));
        finished.wait(10000);
        QTest::qWait(500);
    }

    std::printf("%-28s %9s %10s %10s %10s %6s\n", "page", "bytes", "prepare", "worst hold", "(its CPU)", "cut");
    for (const Page &page : pages) {
        server.setPage("/content.html", page.body);
        const QString text = QString::fromUtf8(page.body);
        QElapsedTimer prepare;
        prepare.start();
        const BoundedPage bounded = BoundPanelPage(text, TextInfoPanel::CutNotice());
        const double prepareMs = prepare.nsecsElapsed() / 1e6;

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 worst = 0;
        qint64 lastCpu = threadCpuNs();
        qint64 worstCpu = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = qMax(worst, now - last);
            last = now;
            const qint64 cpu = threadCpuNs();
            worstCpu = qMax(worstCpu, cpu - lastCpu);
            lastCpu = cpu;
        });
        QSignalSpy finished(&panel, &InfoPanel::loadFinished);
        clock.start();
        tick.start();
        panel.navigate(server.baseUrl().resolved(QUrl("/content.html")));
        if (!finished.wait(600000))
            std::printf("%s: not loaded\n", page.name);
        // Whatever the browser lays out later, and the first paints.
        QTest::qWait(2000);
        tick.stop();
        std::printf("%-28s %9lld %7.1f ms %7.1f ms %7.1f ms %6s\n", page.name, static_cast<long long>(page.body.size()),
                    prepareMs, worst / 1e6, worstCpu / 1e6, bounded.cut ? "yes" : "no");
        std::fflush(stdout);
    }
    return 0;
}
