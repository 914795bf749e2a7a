// The light information panel on its own against a loopback server: what it
// fetches, what it refuses, and where its links lead. Built with and without
// the web engine: the Windows builds without it ship this panel.

#include "core/cp1251.h"
#include "infopanel/infopanel.h"
#include "infopanel/pagebounds.h"
#include "infopanel/textinfopanel.h"
#include "support/testserver.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <memory>

using namespace telvoro;

namespace {

// One flat colour compresses to very little, so a picture can be small to serve and large in
// memory: 4096 x 4096 pixels in Format_RGB32 take 4 bytes each, 64 MB in all.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage of a given size holds uninitialised pixels; without the fill the file's bytes
    // and its size would be left to chance.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray HtmlType = "text/html; charset=utf-8";

// With times at 0 the loop does not run and the result is empty. Calls nest: a row of cells can be
// repeated first and the finished row repeated again.
QByteArray repeat(const QByteArray &part, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// How deep the document's tables nest, and how many there are.
int tableDepth(QTextFrame *frame, int *tables)
{
    // The depth is a maximum over the branches, the count a sum over them: a table holding two
    // tables side by side gives depth 2 and count 3. The count is only added to, so the caller
    // must start it at zero.
    int deepest = 0;
    for (QTextFrame *child : frame->childFrames()) {
        // childFrames() gives direct children only, and not just tables. A frame that is no table
        // adds no level of its own, but the depth found inside it still counts.
        const bool table = qobject_cast<QTextTable *>(child) != nullptr;
        *tables += table ? 1 : 0;
        deepest = qMax(deepest, tableDepth(child, tables) + (table ? 1 : 0));
    }
    return deepest;
}

// The panel's notice for a page it has cut, word for word. boundedPages() expects it at the very
// start of a cut page's text and nowhere in the ordinary page's, so a change of wording in the
// panel has to be made here too.
const QString CutText = QStringLiteral("Страница показана не полностью: она устроена слишком сложно для панели.");

}  // namespace

// Each test, and each row of a test with data, runs against its own loopback server and its own
// shown panel. A test gives the server a page, sends the panel there, usually through load(), and
// then judges from both ends: by the text and document the browser holds, and by the requests the
// server has recorded.
class TestTextInfoPanel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and once for each data
    // row, so no page, server mode or request count carries over from one row to the next.
    void init();
    void cleanup();

    void showsPageWithoutRunningScripts();
    void everyLoadAsksTheServer();
    // Qt Test calls the slot ending in _data first to fill the table, then runs its namesake once
    // for each row. The two names must match but for that ending.
    void requestHeaders_data();
    void requestHeaders();
    void refusedPages_data();
    void refusedPages();
    void charsets_data();
    void charsets();
    void images_data();
    void images();
    void imagesPerPageLimited();
    void imageMemoryBudget_data();
    void imageMemoryBudget();
    void links_data();
    void links();
    void boundedPages_data();
    void boundedPages();

private:
    bool load(const QUrl &url);
    // The pictures the page shows now, as the document gets them from the
    // panel: each distinct one once.
    QList<QImage> shownImages() const;
    QString text() const { return m_panel->browser()->toPlainText(); }
    bool click(const QString &linkText);

    // Members are destroyed in reverse order, so with the server declared first the panel goes
    // before the server it talks to, the same order as in cleanup().
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<TextInfoPanel> m_panel;
};

void TestTextInfoPanel::init()
{
    m_server = std::make_unique<TestServer>();
    QVERIFY(m_server->isListening());
    m_panel = std::make_unique<TextInfoPanel>();
    // A fixed size keeps the layout alike between tests. links() relies on its page of some sixty
    // paragraphs being taller than this, or the jump to an anchor would have nothing to scroll.
    m_panel->resize(561, 193);
    m_panel->show();
    // click() aims at positions in the laid-out text, so the window has to be on screen before a
    // test begins.
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
}

void TestTextInfoPanel::cleanup()
{
    // The panel first: a page's pictures may still be on their way when a test ends, and their
    // requests should not outlive the server.
    m_panel.reset();
    m_server.reset();
}

// False has three sources: no loadFinished within 20 seconds, more than one of them, or one that
// reports failure. A test that expects a refusal must therefore also look at the text shown to
// know which it got.
bool TestTextInfoPanel::load(const QUrl &url)
{
    // The spy has to exist before navigate() is called. Its wait() counts only signals that arrive
    // while it is waiting, so loadFinished must come from the event loop, after navigate() has
    // returned.
    QSignalSpy finished(m_panel.get(), &InfoPanel::loadFinished);
    m_panel->navigate(url);
    if (!finished.wait(20000) || finished.size() != 1)
        return false;
    return finished[0][0].toBool();
}

// Clicks the first place where linkText stands in the document, link or not, so the text must not
// occur earlier on the page. Nothing is scrolled: the link has to be in view already. False means
// that the text was not found.
bool TestTextInfoPanel::click(const QString &linkText)
{
    QTextBrowser *browser = m_panel->browser();
    QTextCursor cursor = browser->document()->find(linkText);
    if (cursor.isNull())
        return false;
    // find() leaves the text selected. One character past its start, with the selection dropped,
    // the cursor stands between the first two letters: inside the link and not on its edge, where
    // a click could miss.
    cursor.setPosition(cursor.selectionStart() + 1);
    // cursorRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the browser widget around it.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(cursor).center());
    return true;
}

// Each place where a page can hold a script (the head, the body, a link's address, an image's
// error handler) has one that would ask the server for a path of its own. A script that ran would
// thus show up among the recorded requests.
void TestTextInfoPanel::showsPageWithoutRunningScripts()
{
    m_server->setPage("/content.html",
                      "<html><head><script>new Image().src = '/ran-in-head';</script></head>"
                      "<body><p>Новости шлюза</p>"
                      "<script>document.write('<img src=/ran-in-body>')</script>"
                      "<a href=\"javascript:new Image().src='/ran-on-click'\">ссылка</a>"
                      "<img src=\"/onerror.png\" onerror=\"new Image().src='/ran-on-error'\">"
                      "</body></html>");
    QVERIFY(load(m_server->baseUrl().resolved(QUrl("/content.html"))));
    QVERIFY2(text().contains(QStringLiteral("Новости шлюза")), qPrintable(text()));
    QVERIFY2(!text().contains(QStringLiteral("new Image")), qPrintable(text()));
    QVERIFY(click(QStringLiteral("ссылка")));
    // The one image the page names is asked for, and nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->getCount("/onerror.png"), 1, 30000);
    // A request that must not come cannot be waited for, so the page gets 300 ms in which a late
    // one would show.
    QTest::qWait(300);
    QStringList targets;
    for (const HttpRequest &request : m_server->requests())
        targets << QString::fromLatin1(request.target);
    // The whole list is compared, so an extra request, a repeated one or another order fails the
    // test.
    QCOMPARE(targets, (QStringList{"/content.html", "/onerror.png"}));
}

void TestTextInfoPanel::everyLoadAsksTheServer()
{
    // Even a page the server says may be kept for an hour.
    m_server->setPage("/content.html", "<p>первая</p>", HtmlType + "\r\nCache-Control: max-age=3600");
    const QUrl url = m_server->baseUrl().resolved(QUrl("/content.html"));
    QVERIFY(load(url));
    // Same address, new body, still marked as good for an hour. A panel that used a stored copy
    // would show the first text again and leave the server's count at 1.
    m_server->setPage("/content.html", "<p>вторая</p>", HtmlType + "\r\nCache-Control: max-age=3600");
    QVERIFY(load(url));
    QCOMPARE(m_server->getCount("/content.html"), 2);
    QVERIFY(text().contains(QStringLiteral("вторая")));

    // load() goes through navigate(); reload() needs a spy of its own, made before the call.
    QSignalSpy finished(m_panel.get(), &InfoPanel::loadFinished);
    m_server->setPage("/content.html", "<p>третья</p>");
    m_panel->reload(url);
    QVERIFY(finished.wait(20000));
    QCOMPARE(m_server->getCount("/content.html"), 3);
    QVERIFY(text().contains(QStringLiteral("третья")));
}

void TestTextInfoPanel::requestHeaders_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::newRow("navigate") << false;
    QTest::newRow("reload") << true;
}

void TestTextInfoPanel::requestHeaders()
{
    QFETCH(bool, fresh);
    m_server->setPage("/content.html", "<p>x</p>");
    QSignalSpy finished(m_panel.get(), &InfoPanel::loadFinished);
    const QUrl url = m_server->baseUrl().resolved(QUrl("/content.html"));
    if (fresh)
        m_panel->reload(url);
    else
        m_panel->navigate(url);
    QVERIFY(finished.wait(20000));
    // The page names no pictures, so the one request is the page's own and the first entry is the
    // one to examine.
    QCOMPARE(m_server->requests().size(), 1);
    const HttpRequest &request = m_server->requests()[0];
    // The full list of values is compared: a second Accept-Language header would fail here as well
    // as a wrong one.
    QCOMPARE(request.headerValues("Accept-Language"), (QList<QByteArray>{"ru, en;q=0.8"}));
    // No cache anywhere on the way, for either.
    QVERIFY(request.headerValues("Cache-Control").contains("no-cache"));
    QVERIFY(request.headerValues("Pragma").contains("no-cache"));
}

void TestTextInfoPanel::refusedPages_data()
{
    // A keyword that refusedPages() turns into a server state or an address. A new row needs its
    // own branch there; an unknown keyword changes nothing.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");

    QTest::newRow("server down") << "down"
                                 << "Сервер недоступен.";
    QTest::newRow("server error") << "error"
                                  << "Сервер ответил: 500";
    QTest::newRow("redirect loop") << "redirect"
                                   << "перенаправил";
    QTest::newRow("24 MB page") << "huge"
                                << "слишком велика";
    QTest::newRow("not a page") << "pdf"
                                << "application/pdf";
    QTest::newRow("not http") << "file"
                              << "Адрес страницы недопустим";
}

void TestTextInfoPanel::refusedPages()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);

    // Worked out before the setup, while the server is still listening: the "down" row stops it
    // next, and the address must be the one it had.
    QUrl url = m_server->baseUrl().resolved(QUrl("/content.html"));
    if (setup == "down")
        m_server->stop();
    else if (setup == "error")
        m_server->setMode(TestServer::Mode::ServerError);
    else if (setup == "redirect")
        m_server->setMode(TestServer::Mode::Redirect);
    else if (setup == "huge")
        m_server->setPage("/content.html", "<p>" + QByteArray(24 * 1024 * 1024, 'x') + "</p>");
    else if (setup == "pdf")
        m_server->setPage("/content.html", "%PDF-1.4", "application/pdf");
    else if (setup == "file")
        url = QUrl("file:///etc/hostname");

    QVERIFY(!load(url));
    QVERIFY2(text().contains(QStringLiteral("Не удалось получить полезную информацию с сервера.")), qPrintable(text()));
    QVERIFY2(text().contains(reason), qPrintable(text()));
    QVERIFY(text().contains(QStringLiteral("Ctrl+R")));
    // The panel keeps the address that was asked for, even the one it would not open, although its
    // own notice is what it shows.
    QCOMPARE(m_panel->url(), url);
    QVERIFY(!m_panel->isLoading());
}

void TestTextInfoPanel::charsets_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    // The rows carry these same words in different encodings, so one expected text checks them
    // all. The letter ё lies outside the main run of Cyrillic letters in these code pages and
    // catches a table that covers only that run.
    const QString text = QStringLiteral("Привет, ёжик");
    const QByteArray cp1251 = Cp1251::encode(text).bytes;
    QTest::newRow("UTF-8 named") << QByteArray("text/html; charset=utf-8") << text.toUtf8();
    QTest::newRow("UTF-8 unnamed") << QByteArray("text/html") << text.toUtf8();
    QTest::newRow("windows-1251 in the header") << QByteArray("text/html; charset=windows-1251") << cp1251;
    QTest::newRow("windows-1251 in meta") << QByteArray("text/html")
                                          << "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                             "charset=windows-1251\">"
            + cp1251;
    QTest::newRow("HTML5 meta charset") << QByteArray("text/html") << "<meta charset=\"cp1251\">" + cp1251;
    // Nothing names the charset, so the bytes must decide. In Windows-1251 the text begins CF F0;
    // in UTF-8, CF opens a two-byte character whose second byte must lie in 80 to BF, and F0 does
    // not. The text cannot be UTF-8 and is read as Windows-1251.
    QTest::newRow("unnamed, not UTF-8") << QByteArray("text/html") << cp1251;
    // Given as raw bytes, since the encoder used above makes Windows-1251 only.
    QTest::newRow("KOI8-R") << QByteArray("text/html; charset=koi8-r")
                            << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4, \xa3\xd6\xc9\xcb");
    // The tag is there to be seen: as plain text it must appear letter for letter, while an HTML
    // reading would swallow it.
    QTest::newRow("plain text") << QByteArray("text/plain; charset=utf-8") << ("<b>" + text.toUtf8() + "</b>");
}

void TestTextInfoPanel::charsets()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    // Charsets beyond UTF-8, Latin-1 and our own Windows-1251 come from ICU,
    // which a build without it (the MinGW one) does not have.
    if (contentType.contains("koi8-r") && !QStringDecoder("KOI8-R").isValid())
        QSKIP("this Qt has no KOI8-R decoder (built without ICU)");
    m_server->setPage("/content.html", body, contentType);
    QVERIFY(load(m_server->baseUrl().resolved(QUrl("/content.html"))));
    QVERIFY2(text().contains(QStringLiteral("Привет, ёжик")), qPrintable(text()));
    // Plain text stays text.
    QCOMPARE(text().contains(QStringLiteral("<b>")), contentType.startsWith("text/plain"));
}

void TestTextInfoPanel::images_data()
{
    QTest::addColumn<QByteArray>("source");  // the img's src
    QTest::addColumn<QByteArray>("bytes");   // what /pic.png serves
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<bool>("shown");

    QTest::newRow("small") << QByteArray("/pic.png") << png(40, 30) << true << true;
    // Resolved against /content.html this is /pic.png again, so the same count in images() serves
    // for both rows.
    QTest::newRow("relative") << QByteArray("pic.png") << png(40, 30) << true << true;
    // A whole, valid picture with zeros after its end. Its 40 x 30 pixels would be no trouble;
    // only the length of the answer is.
    QTest::newRow("over 2 MB") << QByteArray("/pic.png") << (png(40, 30) + QByteArray(3 * 1024 * 1024, '\0')) << true
                               << false;
    // Small as a file (one colour), 100 MB once decoded.
    QTest::newRow("5000 x 5000") << QByteArray("/pic.png") << png(5000, 5000) << true << false;
    // Still served as image/png, so the type alone must not make it a picture: the bytes have to
    // decode.
    QTest::newRow("not an image") << QByteArray("/pic.png") << QByteArray("<html>") << true << false;
    QTest::newRow("file on disk") << QByteArray("file:///usr/share/pixmaps/debian-logo.png") << png(40, 30) << false
                                  << false;
}

void TestTextInfoPanel::images()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fetched);
    QFETCH(bool, shown);

    m_server->setPage("/pic.png", bytes, "image/png");
    m_server->setPage("/content.html", "<p>картинка: <img src=\"" + source + "\"></p>");
    QVERIFY(load(m_server->baseUrl().resolved(QUrl("/content.html"))));
    if (fetched)
        QTRY_COMPARE_WITH_TIMEOUT(m_server->getCount("/pic.png"), 1, 30000);
    // The server counts a request when it arrives, before the panel has the answer. The pause lets
    // the picture reach the document, and lets a second or unwanted request show itself.
    QTest::qWait(300);
    QCOMPARE(m_server->getCount("/pic.png"), fetched ? 1 : 0);
    const QUrl url = m_server->baseUrl().resolved(QUrl(QString::fromLatin1(source)));
    // value<QImage>() gives a null image when the resource is missing or is something else, so a
    // refused picture and one never fetched look alike here; the count above tells them apart.
    const QImage image = m_panel->browser()->document()->resource(QTextDocument::ImageResource, url).value<QImage>();
    QCOMPARE(!image.isNull(), shown);
    if (shown)
        QCOMPARE(image.size(), QSize(40, 30));
}

void TestTextInfoPanel::imagesPerPageLimited()
{
    QByteArray page = "<p>";
    // Each picture has an address of its own, so that repeated addresses cannot keep the number of
    // requests down, and there are 20 more than the panel may ask for.
    for (int i = 0; i < TextInfoPanel::MaxImagesPerPage + 20; ++i)
        page += "<img src=\"/pic" + QByteArray::number(i) + ".png\">";
    m_server->setPage("/content.html", page);
    QVERIFY(load(m_server->baseUrl().resolved(QUrl("/content.html"))));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1 + TextInfoPanel::MaxImagesPerPage, 30000);
    // The wait above ends the moment the limit is reached. Only a further pause and a second count
    // show that the panel stops there.
    QTest::qWait(300);
    QCOMPARE(m_server->requests().size(), 1 + TextInfoPanel::MaxImagesPerPage);
}

QList<QImage> TestTextInfoPanel::shownImages() const
{
    QTextDocument *document = m_panel->browser()->document();
    QList<QImage> images;
    // Copies of a QImage that share their pixels share their cacheKey(). A picture standing in
    // several places is thus listed once, and the sum of sizes in imageMemoryBudget() counts its
    // memory once.
    QSet<qint64> seen;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isImageFormat())
                continue;
            // The format holds the source as the page wrote it, which may be relative; the
            // document's resources are looked up by full address.
            const QUrl url = m_panel->url().resolved(QUrl(it.fragment().charFormat().toImageFormat().name()));
            const QImage image = document->resource(QTextDocument::ImageResource, url).value<QImage>();
            if (!image.isNull() && !seen.contains(image.cacheKey())) {
                seen.insert(image.cacheKey());
                images.append(image);
            }
        }
    }
    return images;
}

void TestTextInfoPanel::imageMemoryBudget_data()
{
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<QByteArray>("attributes");  // of each img
    QTest::addColumn<QSize>("largest");          // a shown picture's largest size
    // Whether 32 pictures at their shown size pass the budget. At 4 bytes a pixel, 193 x 193 takes
    // about 149 kB, under 5 MB for 32 of them; 1200 x 1200 takes 5.76 MB, about 184 MB for 32.
    QTest::addColumn<bool>("someLeftOut");
    QTest::addColumn<bool>("allFetched");  // else only those in sight

    // 4096 x 4096 pixels each, 64 MB decoded: 2 GB for the page at full size.
    QTest::newRow("at the panel's size") << QSize(561, 193) << QByteArray() << QSize(193, 193) << false << true;
    QTest::newRow("shown small") << QSize(561, 193) << QByteArray(" width=\"40\" height=\"30\"") << QSize(40, 30)
                                 << false << true;
    // The height follows from the picture's shape: it is square, so a width of 60 gives 60 x 60.
    QTest::newRow("a width alone") << QSize(561, 193) << QByteArray(" width=\"60\"") << QSize(60, 60) << false << true;
    // With its size given, a picture is fetched when it comes into sight.
    QTest::newRow("shown larger than the panel")
        << QSize(561, 193) << QByteArray(" width=\"8000\" height=\"8000\"") << QSize(193, 193) << false << false;
    // About 5 MB each at this size: the budget holds a dozen.
    QTest::newRow("a large panel") << QSize(1600, 1200) << QByteArray() << QSize(1200, 1200) << true << true;
}

// 32 large pictures: decoded at the size they are shown, within the panel,
// and together within the page's budget; past it, their alt text.
void TestTextInfoPanel::imageMemoryBudget()
{
    QFETCH(QSize, panel);
    QFETCH(QByteArray, attributes);
    QFETCH(QSize, largest);
    QFETCH(bool, someLeftOut);
    QFETCH(bool, allFetched);

    // Static, so that the costly drawing and compressing of 16 million pixels is done once for the
    // whole run and not for each row.
    static const QByteArray picture = png(4096, 4096);
    constexpr int Count = 32;
    // Before the load, since the panel's size decides how large the pictures are decoded.
    m_panel->resize(panel);
    QByteArray page = "<p>";
    for (int i = 0; i < Count; ++i) {
        const QByteArray path = "/big" + QByteArray::number(i) + ".png";
        m_server->setPage(path, picture, "image/png");
        // The alt text is how a picture left out is recognised: its first word is counted in the
        // panel's text below.
        page += "<img src=\"" + path + "\" alt=\"картинка " + QByteArray::number(i) + ";\"" + attributes + ">";
    }
    m_server->setPage("/content.html", page + "</p>");
    QVERIFY(load(m_server->baseUrl().resolved(QUrl("/content.html"))));
    if (allFetched) {
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1 + Count, 30000);
    } else {
        // How many pictures are in sight is not known beforehand. The test waits for the first
        // request, gives the others half a second, and takes the number reached as the one to
        // account for.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() > 1, 30000);
        QTest::qWait(500);
    }
    const int fetched = int(m_server->requests().size()) - 1;

    // Every picture fetched ends shown or as its alt text.
    int leftOut = 0;
    QList<QImage> images;
    QDeadlineTimer deadline(120000);
    do {
        QTest::qWait(100);
        images = shownImages();
        // A picture that is shown adds no words to the plain text, so each find is one left out.
        // The notice about left-out pictures must not contain this word followed by a space, or
        // the count would be one too high.
        leftOut = int(text().count(QStringLiteral("картинка ")));
    } while (images.size() + leftOut < fetched && !deadline.hasExpired());
    // Also fails when the deadline passed with pictures neither shown nor replaced by their alt
    // text.
    QCOMPARE(images.size() + leftOut, fetched);

    qint64 held = 0;
    for (const QImage &image : std::as_const(images)) {
        // The size in memory, not that of the file: this is what the page's budget limits.
        held += image.sizeInBytes();
        QVERIFY2(image.width() <= largest.width() && image.height() <= largest.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
    }
    qInfo("%lld pictures shown, %d left out, %.1f MB decoded", qlonglong(images.size()), leftOut,
          double(held) / (1024 * 1024));
    QVERIFY2(held <= TextInfoPanel::MaxImageMemoryPerPage, qPrintable(QString::number(held)));
    QVERIFY(!images.isEmpty());
    QCOMPARE(leftOut > 0, someLeftOut);
    QCOMPARE(int(text().count(TextInfoPanel::ImagesLeftOutText())), someLeftOut ? 1 : 0);
    if (someLeftOut) {
        // The budget is used, not left idle.
        QVERIFY(held > TextInfoPanel::MaxImageMemoryPerPage / 2);
        QVERIFY(text().startsWith(TextInfoPanel::ImagesLeftOutText()));
    }
}

void TestTextInfoPanel::links_data()
{
    QTest::addColumn<QByteArray>("href");
    QTest::addColumn<QByteArray>("followedTo");  // the path asked for, or empty: not followed

    QTest::newRow("absolute path") << QByteArray("/other.html") << QByteArray("/other.html");
    QTest::newRow("relative") << QByteArray("other.html") << QByteArray("/other.html");
    // Qt Test fills the table before init() runs for the first row, when there is no server yet.
    // %1 holds the place of its address until links() puts it in.
    QTest::newRow("full address") << QByteArray("%1/other.html") << QByteArray("/other.html");
    QTest::newRow("target _blank stays in the panel")
        << QByteArray("/other.html\" target=\"_blank") << QByteArray("/other.html");
    QTest::newRow("file") << QByteArray("file:///etc/hostname") << QByteArray();
    QTest::newRow("javascript") << QByteArray("javascript:location='/other.html'") << QByteArray();
    QTest::newRow("mailto") << QByteArray("mailto:someone@example.net") << QByteArray();
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/other.html") << QByteArray();
    QTest::newRow("anchor on the page") << QByteArray("#end") << QByteArray();
}

void TestTextInfoPanel::links()
{
    QFETCH(QByteArray, href);
    QFETCH(QByteArray, followedTo);
    href.replace("%1", m_server->baseUrl().toString().toLatin1());

    // The page lies in /info/ so that "other.html" and "/other.html" lead to different pages. Both
    // exist and read the same, so the request count and the panel's address decide which was
    // opened. The sixty short paragraphs push the anchor out of view.
    m_server->setPage("/info/content.html",
                      "<p><a href=\"" + href + "\">ссылка</a></p>" + QByteArray(60, '\n').replace("\n", "<p>.</p>")
                          + "<p><a name=\"end\">конец</a></p>");
    m_server->setPage("/info/other.html", "<p>другая страница</p>");
    m_server->setPage("/other.html", "<p>другая страница</p>");
    QVERIFY(load(m_server->baseUrl().resolved(QUrl("/info/content.html"))));
    // Made after load(), so that the first page's own signal is not taken for the link's.
    QSignalSpy finished(m_panel.get(), &InfoPanel::loadFinished);
    QVERIFY(click(QStringLiteral("ссылка")));

    if (followedTo.isEmpty()) {
        // A link that is not followed gives no signal to wait for; after the pause there must
        // still be the one request, for the page itself.
        QTest::qWait(300);
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(finished.isEmpty());
        QCOMPARE(m_panel->url().path(), QStringLiteral("/info/content.html"));
        if (href == "#end")
            QVERIFY(m_panel->browser()->verticalScrollBar()->value() > 0);
        return;
    }
    QVERIFY(finished.wait(20000));
    QVERIFY(finished[0][0].toBool());
    // The relative link resolves against /info/content.html and so leads to /info/other.html. For
    // that row followedTo says only that the link is followed; the path to expect is set here.
    const QByteArray expected = href == "other.html" ? "/info/other.html" : followedTo;
    QCOMPARE(m_server->getCount(expected), 1);
    QCOMPARE(m_panel->url().path(), QString::fromLatin1(expected));
    QVERIFY(text().contains(QStringLiteral("другая страница")));
}

void TestTextInfoPanel::boundedPages_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QStringList>("shown");    // texts the panel shows
    QTest::addColumn<QStringList>("missing");  // texts left out
    QTest::addColumn<int>("tables");           // tables in the document

    // An ordinary page loses nothing: layout tables, lists in lists, a table
    // of prices, a style sheet.
    QByteArray news;
    for (int i = 0; i < 40; ++i) {
        // The p and li elements are left open, as HTML allows. Such a page must not be mistaken
        // for one that nests deeper with each item.
        news += "<div><h3>Новость " + QByteArray::number(i)
            + "</h3><p>Мы обновили <a href='/a'>шлюз</a>.<ul><li>МТС<li>Билайн<ul><li>регионы</ul></ul></div>";
    }
    QByteArray prices = "<table border=1>";
    for (int row = 0; row < 30; ++row)
        prices += "<tr><td>Оператор " + QByteArray::number(row) + "<td>0,50 р.<td>1,00 р.";
    prices += "</table>";
    // The three tables are the outer layout table, the one around the news in its first cell, and
    // the prices in its second.
    QTest::newRow("ordinary page") << "<html><head><style>h3 { color: navy }</style></head><body><table><tr><td>"
                                      "<table><tr><td>"
            + news + "</table><td>" + prices + "</table></body></html>"
                                   << false << QStringList{"Новость 0", "Новость 39", "регионы", "Оператор 29"}
                                   << QStringList{CutText} << 3;

    // The inner text stays; the nesting goes.
    QTest::newRow("80,000 nested div") << "<html><body>" + repeat("<div>", 80000) + "внутри" + repeat("</div>", 80000)
            + "</body></html>" << true << QStringList{CutText, "внутри"}
                                       << QStringList{} << 0;
    QTest::newRow("50,000 nested ul/li") << "<html><body>" + repeat("<ul><li>", 50000) + "внутри"
            + repeat("</li></ul>", 50000) + "</body></html>"
                                         << true << QStringList{CutText, "внутри"} << QStringList{} << 0;
    // Nesting is kept down to the limit and flattened below it. With one table to a level, the
    // number of tables left equals the greatest depth.
    QTest::newRow("20,000 nested tables")
        << "<html><body>" + repeat("<table><tr><td>", 20000) + "внутри" + repeat("</td></tr></table>", 20000)
            + "</body></html>"
        << true << QStringList{CutText, "внутри"} << QStringList{} << PageBounds::MaxTableDepth;
    // Too much for the panel: the start is shown, the rest left out.
    QTest::newRow("a table of 30,000 cells")
        << "<table>" + repeat("<tr>" + repeat("<td>ячейка</td>", 99) + "<td>ряд</td></tr>", 300)
            + "</table><p>после таблицы</p>"
        << true << QStringList{CutText, "ячейка", "ряд"} << QStringList{"после таблицы"} << 1;
    // The repeated word takes 11 bytes in UTF-8, five letters of two bytes and a space, so 90,000
    // of them make 990,000 bytes in a single paragraph, with no nesting at all.
    QTest::newRow("1 MB paragraph") << "<p>начало " + repeat("слово ", 90000) + "конец</p>" << true
                                    << QStringList{CutText, "начало"} << QStringList{"конец"} << 0;
}

void TestTextInfoPanel::boundedPages()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, cut);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, missing);
    QFETCH(int, tables);

    // Below the size at which the panel refuses a page outright, so that what is tested is the
    // cutting and not that refusal.
    QVERIFY(body.size() < TextInfoPanel::MaxPageBytes);
    m_server->setPage("/content.html", body);
    QVERIFY(load(m_server->baseUrl().resolved(QUrl("/content.html"))));
    const QString shownText = text();
    for (const QString &part : shown)
        QVERIFY2(shownText.contains(part), qPrintable(part + " not in: " + shownText.left(300)));
    for (const QString &part : missing)
        QVERIFY2(!shownText.contains(part), qPrintable(part));
    // The notice first.
    QCOMPARE(shownText.trimmed().startsWith(CutText), cut);

    // What the browser laid out stays within the bounds.
    QTextDocument *document = m_panel->browser()->document();
    // tableDepth() adds to this count, so it starts at zero and is read only after the call below.
    int found = 0;
    QVERIFY(tableDepth(document->rootFrame(), &found) <= PageBounds::MaxTableDepth);
    QCOMPARE(found, tables);
    int blocks = 0;
    // next() goes through the document's blocks in order, those inside table cells included, so
    // the count covers text at any depth.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        ++blocks;
        if (QTextList *list = block.textList())
            QVERIFY(list->format().indent() <= PageBounds::MaxListDepth);
    }
    // If each block costs at least ElementCost, a budget of MaxCost has room for no more blocks
    // than this quotient.
    QVERIFY(blocks <= PageBounds::MaxCost / PageBounds::ElementCost);
}

// With the widgets module in use this creates a QApplication, which the panel, being a widget,
// needs before it can be made.
QTEST_MAIN(TestTextInfoPanel)

#include "tst_textinfopanel.moc"
