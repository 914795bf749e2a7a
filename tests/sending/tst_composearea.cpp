/*
 * Drives a ComposeArea through its widgets against a loopback TestServer, and checks both what the
 * user sees (status text, colour, counter, tool tip) and what the server received. Fixture builds
 * the area on a host widget, finds the controls by object name and records the status changes; the
 * tests fill the boxes, press the button through press() or send(), and compare the recorded
 * states. send() runs the event loop until the area reports that no pass is running, so timers and
 * replies get their turn. Message boxes and questions are caught by handlers that outlive a
 * Fixture, so a handler that refers to a test's locals has to be removed before that test returns.
 */
#include "gui/commandlabel.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "journal/journal.h"
#include "sending/composearea.h"
#include "sending/gatewaysend.h"
#include "sending/inet.h"
#include "sending/messageedit.h"
#include "sending/messagetext.h"
#include "support/programend.h"
#include "support/testcerts.h"
#include "support/testserver.h"
#include "support/wine.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#endif

using namespace telvoro;

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// How long "delivered" or "not sent" stays up in these tests: the real 3 s
// hold is tested once, in deliveredHoldsThenClears.
constexpr std::chrono::milliseconds ShortHold = 50ms;

// The area's controls, found by their names as a user's tools find them.
struct Controls
{
    // None of these pointers owns its object: the widgets belong to the host's tree, the action
    // and the request object to the area's. They are valid only as long as the Fixture that filled
    // them.
    QLineEdit *txtPhone = nullptr;
    QLineEdit *txtName = nullptr;
    MessageEdit *txtMessage = nullptr;
    QPushButton *Command1 = nullptr;
    CommandLabel *Image1 = nullptr;
    QLabel *lbCount = nullptr;
    QLabel *lbStat = nullptr;
    QAction *mClean = nullptr;
    Inet *Inet1 = nullptr;

    void find(QWidget &host, ComposeArea &area)
    {
        txtPhone = host.findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone));
        txtName = host.findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name));
        txtMessage = host.findChild<MessageEdit *>(QLatin1String(ComposeAreaNames::Message));
        Command1 = host.findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send));
        Image1 = host.findChild<CommandLabel *>(QLatin1String(ComposeAreaNames::AddressBook));
        lbCount = host.findChild<QLabel *>(QLatin1String(ComposeAreaNames::Counter));
        lbStat = host.findChild<QLabel *>(QLatin1String(ComposeAreaNames::Status));
        mClean = area.findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean));
        Inet1 = area.findChild<Inet *>(QLatin1String(ComposeAreaNames::Request));
        // findChild gives null both for a name that is not there and for an object of another
        // class, so a renamed or retyped control stops a debug build here and not later in some
        // unrelated check.
        Q_ASSERT(txtPhone && txtName && txtMessage && Command1 && Image1 && lbCount && lbStat && mClean && Inet1);
    }
};

// The main window's Frame99 stand-in with a compose area on it, talking to
// a loopback server. Records every status change with its colour.
struct Fixture
{
    // With the defaults the area talks plain http to the fixture's own server and keeps no
    // journal. An explicit base takes the place of the server's address, for example a port on
    // which nothing listens; a certificate name switches the server to https; a journal folder
    // gives the gateway a Journal in that folder.
    explicit Fixture(std::chrono::milliseconds timeout = 30s, std::optional<QUrl> base = std::nullopt,
                     std::chrono::milliseconds statusHold = ShortHold, const QString &certificate = QString(),
                     const QString &journalFolder = QString())
    {
        host.setObjectName(u"Frame99"_s);
        host.resize(602, 490);
        GatewayConfig gateway;
        gateway.base = base.value_or(server.baseUrl());
        gateway.timeout = timeout;
        if (!journalFolder.isEmpty())
            gateway.journal = std::make_shared<Journal>(journalFolder);
        // The server's address is read a second time here because the first reading came before
        // setTls. An explicit base wins both times.
        if (!certificate.isEmpty()) {
            server.setTls(TestCerts::chain(certificate), TestCerts::key());
            gateway.base = base.value_or(server.baseUrl());
            gateway.tls = TestCerts::trustingAuthority();
        }
        // The order matters: find() can look up the controls only once the area has been built,
        // and the recorder below reads the colour through w.lbStat.
        area = new ComposeArea(gateway, &host, statusHold);
        w.find(host, *area);
        // The colour is read while the signal is being delivered, so the area has to set the
        // palette before it emits statusChanged. The two lists grow together, colours[1] belonging
        // to states[1], until a test clears one of them alone. Qt calls slots in the order of
        // connection, so this recorder has already run when a test's own statusChanged slot is
        // called.
        QObject::connect(area, &ComposeArea::statusChanged, area, [this](const QString &text) {
            states.append(text);
            colours.append(w.lbStat->palette().color(QPalette::WindowText));
        });
        // Activation is up to the window system and may come later, so tests that depend on the
        // keyboard focus also wait with qWaitForWindowActive.
        host.show();
        host.activateWindow();
    }

    void fill(const QString &phone, const QString &name, const QString &message)
    {
        w.txtPhone->setText(phone);
        w.txtName->setText(name);
        w.txtMessage->setPlainText(message);
    }

    // A press, as a second press inside a running pass comes.
    void press() { QTest::mouseClick(w.Command1, Qt::LeftButton); }
    // A press, then until every pass has shown its final state.
    [[nodiscard]] bool send()
    {
        // Returns false if a pass is still running after 60 s. When it returns true after a
        // delivery, the waiting state has already been recorded; after a failure the last state
        // recorded is the failure itself, which stays until the user edits a box.
        press();
        return QTest::qWaitFor([this] { return !area->passRunning(); }, 60000);
    }

    QColor statColour() const { return w.lbStat->palette().color(QPalette::WindowText); }

    // Declared before host: members are destroyed in reverse order, so the host and the area on it
    // go while the server still exists. The constructor also needs the server's address before it
    // builds the area.
    TestServer server;
    QWidget host;
    ComposeArea *area = nullptr;
    Controls w;
    QStringList states;
    QList<QColor> colours;
};

QByteArray ReadBytesOf(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened from comparing equal to an expected empty
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString widgetText(QWidget *w)
{
    // The first class that fits decides. A widget of any other class gives an empty string, which
    // a layout row with no text accepts.
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    if (auto *b = qobject_cast<QPushButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    return {};
}

// QTest::keyClicks only takes Latin-1; this types any text, one character
// (a surrogate pair whole) per key press.
void typeText(QWidget *w, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane takes two QChars. For such a pair n is 2, both
        // halves go out in one key event, and i += 1 together with the loop's ++i moves past them.
        // The bounds check sends a high surrogate at the very end on its own.
        const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n - 1;
    }
}

}  // namespace

class TestComposeArea : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void statusTextsFit();
    void focusOrder();
    void enterNeverSends();
    void controlsAsDescribed();
    void image1();
    void whatOtherWindowsUse();

    void counter_data();
    void counter();
    void counterWords_data();
    void counterWords();
    void statusLineForScreenReaders();

    void sendOutcomes_data();
    void sendOutcomes();
    void failureHeldUntilEdited_data();
    void failureHeldUntilEdited();
    void emptyField_data();
    void emptyField();
    void deliveredHoldsThenClears();
    void cleanOffKeepsFields();
    void messageSentAsTyped();
    void secondPressDuringRequest();
    void stillSendingGivesWayWhenFirstEnds();
    void resendAfterUnknown_data();
    void resendAfterUnknown();
    void pasteCutSaysSo_data();
    void pasteCutSaysSo();
    void pressDuringPause();
    void programEndsDuringPass_data();
    void programEndsDuringPass();
    void unjournalledSendIsSaid_data();
    void unjournalledSendIsSaid();

private:
    // Filled by the handler from initTestCase() and emptied by init() before each test row, so a
    // size of 1 in emptyField means that the box came from that very row.
    QList<MessageBoxRecord> m_boxes;
};

void TestComposeArea::initTestCase()
{
    // Installed once for the whole run. Questions have a handler of their own, which the tests
    // that expect one set and remove themselves.
    SetMessageBoxHandler([this](const MessageBoxRecord &r) { m_boxes.append(r); });
}

void TestComposeArea::init()
{
    m_boxes.clear();
    // The shutting-down state is held outside the Fixture. programEndsDuringPass sets it, and left
    // in place it would reach into the next row.
    AppLifetime::resetForTesting();
}

void TestComposeArea::cleanup()
{
    // The clipboard is shared by the whole process, so text left there by a paste test would still
    // be there for the next one.
    QApplication::clipboard()->clear();
}

void TestComposeArea::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    // Positions are relative to the widget named in parentName. A twip is 1/1440 inch, which makes
    // 15 of them one pixel at 96 dpi: a width of 4275 is 285 px there.
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");  // invalid: the default
    // A value of 0 or below leaves out the check of font size and weight, as in the row for the
    // address book picture, which has no text.
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");

    const QColor none;
    QTest::newRow(ComposeAreaNames::RecipientFrame)
        << QString::fromLatin1(ComposeAreaNames::RecipientFrame) << u"Frame99"_s << QRect(120, 480, 4275, 2415)
        << u"Информационное поле"_s << none << 8.25 << true;
    QTest::newRow(ComposeAreaNames::PhoneCaption)
        << QString::fromLatin1(ComposeAreaNames::PhoneCaption) << QString::fromLatin1(ComposeAreaNames::RecipientFrame)
        << QRect(120, 300, 1290, 195) << u"Номер телефона"_s << Colors::Navy << 8.25 << false;
    QTest::newRow(ComposeAreaNames::PhoneExample)
        << QString::fromLatin1(ComposeAreaNames::PhoneExample) << QString::fromLatin1(ComposeAreaNames::RecipientFrame)
        << QRect(2340, 300, 1755, 195) << u"Например: (7333*******)"_s << none << 8.25 << false;
    QTest::newRow(ComposeAreaNames::Phone)
        << QString::fromLatin1(ComposeAreaNames::Phone) << QString::fromLatin1(ComposeAreaNames::RecipientFrame)
        << QRect(120, 600, 3435, 360) << QString() << none << 9.75 << false;
    QTest::newRow(ComposeAreaNames::AddressBook)
        << QString::fromLatin1(ComposeAreaNames::AddressBook) << QString::fromLatin1(ComposeAreaNames::RecipientFrame)
        << QRect(3660, 540, 480, 480) << QString() << none << -1.0 << false;
    QTest::newRow(ComposeAreaNames::NameCaption)
        << QString::fromLatin1(ComposeAreaNames::NameCaption) << QString::fromLatin1(ComposeAreaNames::RecipientFrame)
        << QRect(120, 1140, 750, 195) << u"Ваше имя"_s << Colors::Navy << 8.25 << false;
    QTest::newRow(ComposeAreaNames::Name)
        << QString::fromLatin1(ComposeAreaNames::Name) << QString::fromLatin1(ComposeAreaNames::RecipientFrame)
        << QRect(120, 1395, 4035, 360) << QString() << none << 9.75 << false;
    QTest::newRow(ComposeAreaNames::Send)
        << QString::fromLatin1(ComposeAreaNames::Send) << QString::fromLatin1(ComposeAreaNames::RecipientFrame)
        << QRect(120, 1920, 4035, 375) << u"отправить сообщение адресату"_s << none << 8.25 << true;
    QTest::newRow(ComposeAreaNames::MessageFrame)
        << QString::fromLatin1(ComposeAreaNames::MessageFrame) << u"Frame99"_s << QRect(4500, 480, 4275, 2415)
        << u"Текст сообщения"_s << none << 8.25 << true;
    QTest::newRow(ComposeAreaNames::CounterCaption)
        << QString::fromLatin1(ComposeAreaNames::CounterCaption) << QString::fromLatin1(ComposeAreaNames::MessageFrame)
        << QRect(2280, 240, 1575, 195) << u"Осталось символов:"_s << Colors::DarkBlue << 8.25 << false;
    QTest::newRow(ComposeAreaNames::Counter)
        << QString::fromLatin1(ComposeAreaNames::Counter) << QString::fromLatin1(ComposeAreaNames::MessageFrame)
        << QRect(3900, 240, 270, 195) << u"200"_s << none << 8.25 << false;
    QTest::newRow(ComposeAreaNames::Message)
        << QString::fromLatin1(ComposeAreaNames::Message) << QString::fromLatin1(ComposeAreaNames::MessageFrame)
        << QRect(120, 540, 4035, 1755) << QString() << none << 9.75 << false;
    QTest::newRow(ComposeAreaNames::StatusFrame) << QString::fromLatin1(ComposeAreaNames::StatusFrame) << u"Frame99"_s
                                                 << QRect(120, 2940, 8655, 615) << QString() << none << 8.25 << true;
    QTest::newRow(ComposeAreaNames::Status)
        << QString::fromLatin1(ComposeAreaNames::Status) << QString::fromLatin1(ComposeAreaNames::StatusFrame)
        << QRect(2520, 240, 3465, 240) << u"ожидается ввод вашего сообщения"_s << Colors::Blue << 9.75 << false;
}

void TestComposeArea::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(double, points);
    QFETCH(bool, bold);

    Fixture f;
    auto *w = f.host.findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->parentWidget()->objectName(), parentName);
    const QRect expected = TwipsRect(twips.x(), twips.y(), twips.width(), twips.height());
    auto *label = qobject_cast<QLabel *>(w);
    // Only a label may differ from its expected rectangle, and then only by being wider. Any other
    // widget goes to the exact comparison in the else branch.
    if (label && w->geometry() != expected) {
        // Grown to fit the stand-in font, anchored where its text is aligned.
        const QRect r = w->geometry();
        QCOMPARE(r.top(), expected.top());
        QCOMPARE(r.height(), expected.height());
        QVERIFY(r.width() > expected.width());
        int needed = w->fontMetrics().horizontalAdvance(text);
        // This label changes its text while the program runs, so its width has to be that of the
        // widest of the waiting text and these four states, not just that of the text it starts
        // with.
        if (name == u"lbStat") {
            for (const QString &state :
                 {ComposeArea::kSending, ComposeArea::kDelivered, ComposeArea::kNotSent, ComposeArea::kUnknown})
                needed = std::max(needed, w->fontMetrics().horizontalAdvance(state));
        }
        // The growth must be exactly what the text needs, and it must go the right way: a
        // right-aligned label keeps its right edge, a left-aligned one its left edge. A centred
        // label may be off by 1 px, because an odd difference in width cannot be split evenly
        // between the two sides.
        QCOMPARE(r.width(), needed);
        if (label->alignment() & Qt::AlignRight)
            QCOMPARE(r.right(), expected.right());
        else if (label->alignment() & Qt::AlignHCenter)
            QVERIFY(qAbs(r.center().x() - expected.center().x()) <= 1);
        else
            QCOMPARE(r.left(), expected.left());
    } else {
        QCOMPARE(w->geometry(), expected);
    }
    QCOMPARE(widgetText(w), text);
    if (colour.isValid())
        QCOMPARE(w->palette().color(QPalette::WindowText), colour);
    if (points > 0) {
        QCOMPARE(w->font().pixelSize(), UiFont(points).pixelSize());
        QCOMPARE(w->font().bold(), bold);
    }

    // Nothing clipped: the fallback font must fit the box made for the original.
    if (!text.isEmpty() && !qobject_cast<QGroupBox *>(w)) {
        // A button's text does not get its whole width, so 8 px are added for the border: a
        // caption 200 px wide needs a button of at least 208 px. Group boxes are left out, as
        // their title is drawn on the frame.
        const int needed = w->fontMetrics().horizontalAdvance(text) + (qobject_cast<QPushButton *>(w) ? 8 : 0);
        QVERIFY2(needed <= w->width(), qPrintable(u"%1 needs %2 px, has %3"_s.arg(name).arg(needed).arg(w->width())));
        // One pixel of excess height is allowed, so a font 14 px high still passes in a label 13
        // px high.
        QVERIFY(w->fontMetrics().height() <= w->height() + 1);
    }
}

void TestComposeArea::statusTextsFit()
{
    Fixture f;
    // Measures the texts with the label's own font, so no pass has to be run to bring each state
    // up. A wording that grows too long for the line fails here with the text itself in the
    // message.
    for (const QString &text : {ComposeArea::kWaiting, ComposeArea::kSending, ComposeArea::kDelivered,
                                ComposeArea::kNotSent, ComposeArea::kUnknown})
        QVERIFY2(f.w.lbStat->fontMetrics().horizontalAdvance(text) <= f.w.lbStat->width(), qPrintable(text));
}

void TestComposeArea::focusOrder()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    f.w.txtPhone->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f.w.txtPhone);
    // In the order of their places: the picture button sits right of the phone.
    const QList<QWidget *> order{f.w.Image1, f.w.txtName, f.w.txtMessage, f.w.Command1};
    for (QWidget *next : order) {
        // The key goes to whatever holds the focus at that moment, as it would for a user, so the
        // loop walks the real chain and stops at the first wrong step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestComposeArea::enterNeverSends()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    // Key_Return is the main key and Key_Enter the one on the number pad. Qt reports them
    // separately, so handling one of them says nothing about the other.
    for (QWidget *w : {static_cast<QWidget *>(f.w.txtPhone), static_cast<QWidget *>(f.w.txtName)}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter);
    }
    f.w.txtMessage->setFocus();
    f.w.txtMessage->moveCursor(QTextCursor::End);
    QTest::keyClick(f.w.txtMessage, Qt::Key_Return);
    QTest::qWait(300);  // a send would have reached the server by now
    QCOMPARE(f.server.requests().size(), 0);
    QVERIFY(f.states.isEmpty());
    QCOMPARE(f.w.txtMessage->messageText(), u"Привет\r\n"_s);
    // The word takes 6 of the 200 characters and the line break counts as CR LF, so 200 - 6 - 2
    // leaves 192.
    QCOMPARE(f.w.lbCount->text(), u"192"_s);
    // Inside a QDialog, Enter presses a default or auto-default button even when the focus is in a
    // line edit. The host here is a plain QWidget, which has no such rule, so the key presses
    // above would not reveal the setting and it is checked directly.
    QVERIFY(!f.w.Command1->isDefault());
    QVERIFY(!f.w.Command1->autoDefault());
}

void TestComposeArea::controlsAsDescribed()
{
    Fixture f;
    // No length limit on the single-line boxes.
    const QString longText(100000, u'7');
    // QLineEdit holds 32767 characters unless told otherwise, so 100000 fit only if the area
    // raises its maximum length.
    f.w.txtPhone->setText(longText);
    f.w.txtName->setText(longText);
    QCOMPARE(f.w.txtPhone->text().size(), longText.size());
    QCOMPARE(f.w.txtName->text().size(), longText.size());

    QCOMPARE(f.w.txtMessage->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.w.txtMessage->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.w.txtMessage->viewport()->palette().color(QPalette::Base), Colors::White);
    QCOMPARE(f.w.lbCount->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(f.w.lbStat->alignment(), Qt::AlignCenter);

    QCOMPARE(f.w.mClean->objectName(), QLatin1String(ComposeAreaNames::Clean));
    QCOMPARE(f.w.mClean->text(), u"Очистка формы после доставки"_s);
    QVERIFY(f.w.mClean->isCheckable());
    // Clearing after a delivery is on from the start. Tests that need the phone and the name to
    // survive a delivery switch this action off first.
    QVERIFY(f.w.mClean->isChecked());
    QCOMPARE(f.w.Inet1->objectName(), QLatin1String(ComposeAreaNames::Request));
}

void TestComposeArea::image1()
{
    Fixture f;
    QCOMPARE(f.w.Image1->toolTip(), u"Выбрать из адресной книги"_s);
    const QPixmap pixmap = f.w.Image1->pixmap();
    QVERIFY(!pixmap.isNull());
    // The size is taken after division by the device pixel ratio, so a sharper picture on a scaled
    // display still measures 32 by 32.
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(32, 32));
    // Tab reaches it, a click does not take the focus.
    QCOMPARE(f.w.Image1->focusPolicy(), Qt::TabFocus);

    QSignalSpy clicks(f.area, &ComposeArea::addressBookRequested);
    QTest::mouseClick(f.w.Image1, Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);
    QTest::mouseClick(f.w.Image1, Qt::RightButton);
    QCOMPARE(clicks.size(), 1);

    // Space and Enter press it; other keys do not.
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    f.w.Image1->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), f.w.Image1);
    QTest::keyClick(f.w.Image1, Qt::Key_Space);
    QCOMPARE(clicks.size(), 2);
    // Return brings the count from 2 to 3 and Enter on the number pad brings it to 4. After that
    // neither a letter nor Ctrl+Space may move it.
    QTest::keyClick(f.w.Image1, Qt::Key_Return);
    QTest::keyClick(f.w.Image1, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(clicks.size(), 4);
    QTest::keyClick(f.w.Image1, Qt::Key_A);
    QTest::keyClick(f.w.Image1, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(clicks.size(), 4);
}

// The journal's "Отправить снова" and the several-recipients window fill
// and read the area through these, never through its widgets.
void TestComposeArea::whatOtherWindowsUse()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    // The mailing window follows the name and the message, never the number.
    QSignalSpy changed(f.area, &ComposeArea::composeChanged);
    f.area->setRecipient(u"+7 333"_s);
    QCOMPARE(changed.size(), 0);
    f.area->setSender(u" Иван "_s);
    QCOMPARE(changed.size(), 1);
    f.area->setMessage(u"Привет\r\nпока\rещё"_s);
    // A lower bound, not an exact number: what is promised is at least one more signal after the
    // sender's, and replacing the whole text may cause several.
    QVERIFY(changed.size() >= 2);
    changed.clear();
    QTest::keyClicks(f.w.txtName, u"x"_s);
    QCOMPARE(changed.size(), 1);
    // Takes the typed x away again, so that the name can be compared below with exactly what
    // setSender() put in, spaces included.
    QTest::keyClick(f.w.txtName, Qt::Key_Backspace);
    QCOMPARE(f.w.txtPhone->text(), u"+7 333"_s);
    QCOMPARE(f.w.txtName->text(), u" Иван "_s);
    QCOMPARE(f.area->recipient(), u"+7 333"_s);
    QCOMPARE(f.area->sender(), u" Иван "_s);
    QCOMPARE(f.area->message(), u"Привет\r\nпока\r\nещё"_s);
    // The lone CR has become a full CR LF, so the length is 6 + 2 + 4 + 2 + 3 = 17 and the counter
    // shows 183.
    QCOMPARE(f.w.lbCount->text(), QString::number(200 - 17));
    f.area->setMessage(QString(300, u'я'));
    QCOMPARE(f.area->message(), QString(200, u'я'));
    f.area->focusSendButton();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.w.Command1));
    QCOMPARE(f.area->lastTabStop(), static_cast<QWidget *>(f.w.Command1));
    QCOMPARE(f.area->cleanAction(), f.w.mClean);
    // Nothing was sent by any of it.
    QTest::qWait(100);
    QCOMPARE(f.server.requests().size(), 0);
}

// Each step: "type:<text>", "enter", "shift-enter", "paste:<text>",
// "selectall", "set:<text>" (a programmatic setPlainText).
void TestComposeArea::counter_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("sent");

    const QString x195(195, u'x'), x197(197, u'x'), x199(199, u'x'), x200(200, u'x');
    QTest::newRow("empty") << QStringList{} << u"200"_s << QString();
    QTest::newRow("typing") << QStringList{u"type:Привет, мир"_s} << u"189"_s << u"Привет, мир"_s;
    QTest::newRow("enter counts two") << QStringList{u"type:ab"_s, u"enter"_s, u"type:c"_s} << u"195"_s << u"ab\r\nc"_s;
    QTest::newRow("shift+enter counts two")
        << QStringList{u"type:ab"_s, u"shift-enter"_s, u"type:c"_s} << u"195"_s << u"ab\r\nc"_s;
    QTest::newRow("full") << QStringList{u"type:"_s + x200} << u"0"_s << x200;
    QTest::newRow("201st refused") << QStringList{u"type:"_s + x200 + u"y"_s} << u"0"_s << x200;
    // A line break takes two characters and only one is left, so it is refused whole: the counter
    // stays at 1 and no half of a break gets into the text.
    QTest::newRow("enter with one left refused")
        << QStringList{u"type:"_s + x199, u"enter"_s, u"shift-enter"_s} << u"1"_s << x199;
    QTest::newRow("enter with two left") << QStringList{u"type:"_s + QString(198, u'x'), u"enter"_s} << u"0"_s
                                         << QString(198, u'x') + u"\r\n"_s;
    QTest::newRow("paste cut to fit") << QStringList{u"type:"_s + x195, u"paste:abcdefgh"_s} << u"0"_s
                                      << x195 + u"abcde"_s;
    // After 197 characters there is room for three: the letter takes one and the break two, so the
    // b is dropped.
    QTest::newRow("paste cut by line breaks")
        << QStringList{u"type:"_s + x197, u"paste:a\r\nb"_s} << u"0"_s << x197 + u"a\r\n"_s;
    // A lone CR counts as a break like CR LF does: 1 + 2 + 1 + 2 + 1 is 7, which leaves 193.
    QTest::newRow("pasted CR LF is one break") << QStringList{u"paste:a\r\nb\rc"_s} << u"193"_s << u"a\r\nb\r\nc"_s;
    QTest::newRow("paste replaces a selection")
        << QStringList{u"type:"_s + x200, u"selectall"_s, u"paste:hi"_s} << u"198"_s << u"hi"_s;
    // Qt's toPlainText() turns a no-break space into an ordinary one, so messageText() has to get
    // at the text in a way that keeps it.
    QTest::newRow("no-break space kept") << QStringList{u"type:a\u00A0b"_s} << u"197"_s << u"a\u00A0b"_s;
    QTest::newRow("set past the limit is cut")
        << QStringList{u"set:"_s + QString(300, u'z')} << u"0"_s << QString(200, u'z');
}

void TestComposeArea::counter()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, count);
    QFETCH(QString, sent);

    Fixture f;
    MessageEdit *box = f.w.txtMessage;
    box->setFocus();
    for (const QString &step : steps) {
        // The number passed to mid() is the length of the prefix with its colon: 5 for type:, 6
        // for paste: and 4 for set:. A new kind of step needs its own number, and a step that no
        // branch knows ends the test in QFAIL.
        if (step.startsWith(u"type:")) {
            typeText(box, step.mid(5));
        } else if (step == u"enter") {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (step == u"shift-enter") {
            QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
        } else if (step.startsWith(u"paste:")) {
            QApplication::clipboard()->setText(step.mid(6));
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        } else if (step == u"selectall") {
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        } else if (step.startsWith(u"set:")) {
            box->setPlainText(step.mid(4));
        } else {
            QFAIL(qPrintable(step));
        }
        // The limit has to hold after each step, not only at the end, since a later step could
        // bring an overlong text back under it.
        QVERIFY(box->messageLength() <= 200);
    }
    QCOMPARE(f.w.lbCount->text(), count);
    QCOMPARE(box->messageText(), sent);
    // Screen readers hear the counter as the box's description.
    QAccessibleInterface *boxAccessible = QAccessible::queryAccessibleInterface(box);
    QVERIFY(boxAccessible);
    QCOMPARE(boxAccessible->text(QAccessible::Description), CharactersLeftText(count.toInt()));
}

void TestComposeArea::counterWords_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("words");
    // The words follow the Russian plural rule. The last digit decides (1 and 21 take the
    // singular, 2 and 194 the form for two to four), but a number whose last two digits are 11 to
    // 14 takes the form of many, as 11 and 112 do. Zero takes that form too.
    QTest::newRow("200") << 200 << u"осталось 200 символов"_s;
    QTest::newRow("187") << 187 << u"осталось 187 символов"_s;
    QTest::newRow("1") << 1 << u"остался 1 символ"_s;
    QTest::newRow("21") << 21 << u"остался 21 символ"_s;
    QTest::newRow("11") << 11 << u"осталось 11 символов"_s;
    QTest::newRow("2") << 2 << u"осталось 2 символа"_s;
    QTest::newRow("194") << 194 << u"осталось 194 символа"_s;
    QTest::newRow("112") << 112 << u"осталось 112 символов"_s;
    QTest::newRow("0") << 0 << u"осталось 0 символов"_s;
}

void TestComposeArea::counterWords()
{
    QFETCH(int, left);
    QFETCH(QString, words);
    QCOMPARE(CharactersLeftText(left), words);
}

// The status line is a status bar in a named panel, busy while the
// request runs, its reason as its description.
void TestComposeArea::statusLineForScreenReaders()
{
    Fixture f;
    f.server.setMode(TestServer::Mode::ServerError);
    // The interface belongs to Qt's accessibility cache, so the test must not delete it. It reads
    // the widget live, which is why the same pointer can be asked again inside the signal below.
    QAccessibleInterface *line = QAccessible::queryAccessibleInterface(f.w.lbStat);
    QVERIFY(line);
    QCOMPARE(line->role(), QAccessible::StatusBar);
    QCOMPARE(line->text(QAccessible::Name), ComposeArea::kWaiting);
    QVERIFY(!line->state().busy);
    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(
        f.host.findChild<QGroupBox *>(QLatin1String(ComposeAreaNames::StatusFrame)));
    QCOMPARE(panel->text(QAccessible::Name), u"Строка состояния"_s);

    QStringList seen;
    connect(f.area, &ComposeArea::statusChanged, f.area, [&] {
        seen << u"%1 busy:%2"_s.arg(line->text(QAccessible::Name), line->state().busy ? u"on"_s : u"off"_s);
    });
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    QVERIFY(f.send());
    // There are only two entries because a failure is held and no edit follows. The name and the
    // busy flag are read while statusChanged is being delivered, so both must be up to date before
    // the area emits it.
    QCOMPARE(seen, (QStringList{ComposeArea::kSending + u" busy:on"_s, ComposeArea::kNotSent + u" busy:off"_s}));
    QVERIFY(line->text(QAccessible::Description).contains(u"500"_s));
}

void TestComposeArea::sendOutcomes_data()
{
    QTest::addColumn<int>("mode");             // -1: nothing listens on the port
    QTest::addColumn<QString>("certificate");  // https with this server certificate; empty: http
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("tip");  // the status line's tool tip afterwards

    using M = TestServer::Mode;
    const QString delivered = ComposeArea::kDelivered, notSent = ComposeArea::kNotSent, unknown = ComposeArea::kUnknown;
    // The outcome depends on what is certain. A final 2xx status is a delivery, whatever becomes
    // of the body after it. Another final status, or a failure before any request went out, is
    // "not sent". A request that went out and got no final status is "unknown", because the
    // gateway may have taken the message.
    QTest::newRow("200") << int(M::Ok) << QString() << 30000 << delivered << Colors::Navy << 1 << QString();
    QTest::newRow("500") << int(M::ServerError) << QString() << 30000 << notSent << Colors::Red << 1
                         << u"Шлюз ответил: 500 Internal Server Error"_s;
    QTest::newRow("302") << int(M::Redirect) << QString() << 30000 << notSent << Colors::Red << 1
                         << u"Шлюз ответил: 302 Found"_s;
    QTest::newRow("closed unanswered") << int(M::Close) << QString() << 30000 << unknown << Colors::Red << 1
                                       << u"Соединение со шлюзом разорвано"_s;
    QTest::newRow("hangs past the time-out")
        << int(M::Hang) << QString() << 500 << unknown << Colors::Red << 1 << u"Нет ответа от шлюза за 0,5 с"_s;
    QTest::newRow("connection refused") << -1 << QString() << 30000 << notSent << Colors::Red << 0
                                        << u"Нет соединения со шлюзом"_s;
    // In this row and the next two the end of the body never comes or cannot be told, yet the
    // outcome is a delivery and not a time-out: the status alone decides.
    QTest::newRow("200 cut short") << int(M::CutShort) << QString() << 10000 << delivered << Colors::Navy << 1
                                   << QString();
    QTest::newRow("endless chunked 200") << int(M::Endless) << QString() << 10000 << delivered << Colors::Navy << 1
                                         << QString();
    QTest::newRow("200 without length on keep-alive")
        << int(M::NoLength) << QString() << 10000 << delivered << Colors::Navy << 1 << QString();
    // 103 is an interim status, and a 200 that comes after it is not taken as confirmation here.
    // The result is therefore unknown, and the tip names the interim answer.
    QTest::newRow("103 then 200")
        << int(M::EarlyHints) << QString() << 10000 << unknown << Colors::Red << 1
        << u"Шлюз прислал только промежуточный ответ 103 Early Hints; доставка не подтверждена"_s;
    QTest::newRow("204") << int(M::NoContent) << QString() << 10000 << delivered << Colors::Navy << 1 << QString();
    QTest::newRow("https, trusted") << int(M::Ok) << u"localhost"_s << 30000 << delivered << Colors::Navy << 1
                                    << QString();
    // The certificate is refused during the TLS handshake, before any request is written. That is
    // why the server counts 0 requests and the outcome can be a definite "not sent".
    QTest::newRow("https, self-signed") << int(M::Ok) << u"selfsigned"_s << 30000 << notSent << Colors::Red << 0
                                        << u"Сертификат шлюза не прошёл проверку: его издателю нет доверия"_s;
    QTest::newRow("https, wrong host") << int(M::Ok) << u"wronghost"_s << 30000 << notSent << Colors::Red << 0
                                       << u"Сертификат шлюза не прошёл проверку: он выдан другому серверу"_s;
    QTest::newRow("https, expired") << int(M::Ok) << u"expired"_s << 30000 << notSent << Colors::Red << 0
                                    << u"Сертификат шлюза не прошёл проверку: срок его действия истёк"_s;
}

void TestComposeArea::sendOutcomes()
{
    QFETCH(int, mode);
    QFETCH(QString, certificate);
    QFETCH(int, timeoutMs);
    QFETCH(QString, outcome);
    QFETCH(QColor, colour);
    QFETCH(int, requests);
    QFETCH(QString, tip);
    if (!certificate.isEmpty())
        SKIP_TLS_UNDER_WINE();

    std::optional<QUrl> base;
    // The address of a port without a listener is passed as the base, so the fixture's own server
    // stays out of it and its request count has to remain 0.
    if (mode < 0) {
        const quint16 port = FreeLocalPort();
        QVERIFY(port);
        base = QUrl(u"http://127.0.0.1:%1"_s.arg(port));
    }
    Fixture f(std::chrono::milliseconds(timeoutMs), base, ShortHold, certificate);
    if (mode >= 0)
        f.server.setMode(TestServer::Mode(mode));
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    const QString countBefore = f.w.lbCount->text();
    // A tip left from an earlier failure goes when the next send starts.
    f.w.lbStat->setToolTip(u"old"_s);
    QStringList tips;
    // The tip is read while the signal is being delivered, so the area has to change it before it
    // emits statusChanged. Setting it afterwards would show up here as a list shifted by one.
    connect(f.area, &ComposeArea::statusChanged, f.area, [&] { tips.append(f.w.lbStat->toolTip()); });

    QVERIFY(f.send());

    // With the clean action checked, as it is by default, a delivery empties the phone and the
    // name. The message and its counter stay in either case, so the same text can go to the next
    // recipient.
    const bool cleared = outcome == ComposeArea::kDelivered;
    QCOMPARE(f.server.requestCount("POST"), requests);
    QCOMPARE(f.w.txtPhone->text(), cleared ? QString() : u"7333"_s);
    QCOMPARE(f.w.txtName->text(), cleared ? QString() : u"Иван"_s);
    QCOMPARE(f.w.txtMessage->messageText(), u"Привет"_s);
    QCOMPARE(f.w.lbCount->text(), countBefore);
    if (!cleared) {
        // A failure stays past its hold until the user edits a box.
        QTest::qWait(int(ShortHold.count()) * 3);
        QCOMPARE(f.states, (QStringList{ComposeArea::kSending, outcome}));
        QCOMPARE(f.w.lbStat->accessibleDescription(), tip);
        f.w.txtMessage->moveCursor(QTextCursor::End);
        typeText(f.w.txtMessage, u"!"_s);
    }

    // Both ways end alike from here on: after a delivery the waiting state came by itself, after a
    // failure the character typed above brought it.
    QCOMPARE(f.states, (QStringList{ComposeArea::kSending, outcome, ComposeArea::kWaiting}));
    QCOMPARE(f.colours, (QList<QColor>{Colors::Green, colour, Colors::Blue}));
    QCOMPARE(f.w.lbStat->text(), ComposeArea::kWaiting);
    QCOMPARE(f.statColour(), Colors::Blue);
    // The reason shows with the failure, for the user to point at and for a
    // screen reader to read, and goes with it: waiting has none.
    QCOMPARE(tips, (QStringList{QString(), tip, QString()}));
    QCOMPARE(f.w.lbStat->toolTip(), QString());
    QCOMPARE(f.w.lbStat->accessibleDescription(), QString());
}

void TestComposeArea::failureHeldUntilEdited_data()
{
    QTest::addColumn<QString>("action");  // what the user does, and when
    QTest::addColumn<int>("atMs");
    QTest::addColumn<bool>("waiting");  // the waiting state shown afterwards

    // The test holds a failure for 400 ms, so an action at 600 ms comes after the hold and one at
    // 100 ms falls inside it.
    QTest::newRow("nothing") << u"none"_s << 0 << false;
    QTest::newRow("phone edited after the hold") << QString::fromLatin1(ComposeAreaNames::Phone) << 600 << true;
    QTest::newRow("name edited after the hold") << QString::fromLatin1(ComposeAreaNames::Name) << 600 << true;
    QTest::newRow("message edited after the hold") << QString::fromLatin1(ComposeAreaNames::Message) << 600 << true;
    // The hold is a minimum: an edit during it ends the failure with the hold.
    QTest::newRow("edited during the hold") << QString::fromLatin1(ComposeAreaNames::Phone) << 100 << true;
    QTest::newRow("pressed again") << u"press"_s << 600 << true;
}

void TestComposeArea::failureHeldUntilEdited()
{
    QFETCH(QString, action);
    QFETCH(int, atMs);
    QFETCH(bool, waiting);

    constexpr auto hold = 400ms;
    Fixture f(30s, std::nullopt, hold);
    f.server.setMode(TestServer::Mode::Close);
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    QElapsedTimer clock;
    // Only the first return to waiting is timed, counted from the moment the failure was shown; -1
    // means that it has not happened yet.
    qint64 waitingAt = -1;
    connect(f.area, &ComposeArea::statusChanged, f.area, [&](const QString &text) {
        if (text == ComposeArea::kUnknown)
            clock.start();
        else if (text == ComposeArea::kWaiting && waitingAt < 0)
            waitingAt = clock.elapsed();
    });
    f.press();
    QTRY_COMPARE_WITH_TIMEOUT(f.states.size(), 2, 10000);
    QCOMPARE(f.states.last(), ComposeArea::kUnknown);
    QTest::qWait(atMs);
    if (action == u"press") {
        f.server.setMode(TestServer::Mode::Ok);
        // The same message to the same number: asked first, and sent on Да.
        int asked = 0;
        SetQuestionHandler([&](const MessageBoxRecord &) { return ++asked > 0; });
        const bool sent = f.send();
        // Removed before the checks, because a failed QVERIFY leaves the slot at once and the
        // handler refers to the local counter.
        SetQuestionHandler({});
        QVERIFY(sent);
        QCOMPARE(asked, 1);
        // The first two entries, sending and unknown, belong to the failed pass, so the comparison
        // starts with the third.
        QCOMPARE(f.states.mid(2), (QStringList{ComposeArea::kSending, ComposeArea::kDelivered, ComposeArea::kWaiting}));
        return;
    }
    if (action != u"none") {
        auto *box = f.host.findChild<QWidget *>(action);
        QVERIFY(box);
        box->setFocus();
        // Moves the cursor to the end so that the digit is appended. The startsWith checks at the
        // end of the test rely on that.
        QTest::keyClick(box, Qt::Key_End);
        typeText(box, u"5"_s);
    }
    // Long enough for the early edit as well: typed at 100 ms, it is judged no sooner than 800 ms
    // after the failure, well past the 400 ms hold.
    QTest::qWait(int(hold.count()) + 300);
    QCOMPARE(f.states.last(), waiting ? ComposeArea::kWaiting : ComposeArea::kUnknown);
    if (waiting)
        QVERIFY2(waitingAt >= hold.count(), qPrintable(QString::number(waitingAt)));
    // Never cleared.
    QVERIFY(f.w.txtPhone->text().startsWith(u"7333"_s));
    QVERIFY(f.w.txtName->text().startsWith(u"Иван"_s));
}

void TestComposeArea::emptyField_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("refused");

    QTest::newRow("no phone") << QString() << u"Иван"_s << u"m"_s << true;
    QTest::newRow("no name") << u"7333"_s << QString() << u"m"_s << true;
    QTest::newRow("no message") << u"7333"_s << u"Иван"_s << QString() << true;
    QTest::newRow("nothing") << QString() << QString() << QString() << true;
    QTest::newRow("spaces are content") << u" "_s << u" "_s << u" "_s << false;
}

void TestComposeArea::emptyField()
{
    QFETCH(QString, phone);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(bool, refused);

    Fixture f;
    // Without this the row of spaces, which is delivered, would lose its phone and name, and the
    // comparisons at the end could not serve both branches.
    f.w.mClean->setChecked(false);
    f.fill(phone, name, message);
    QVERIFY(f.send());
    if (refused) {
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, u"Заполните все поля!"_s);
        QCOMPARE(m_boxes[0].title, u"Ошибка шлюза"_s);
        QCOMPARE(m_boxes[0].icon, MessageIcon::Critical);
        // A refused press never enters the sending state. It only states the waiting state once
        // more, so exactly one entry is recorded.
        QCOMPARE(f.states, QStringList{ComposeArea::kWaiting});
        QTest::qWait(200);
        QCOMPARE(f.server.requests().size(), 0);
    } else {
        QCOMPARE(m_boxes.size(), 0);
        QCOMPARE(f.server.requestCount("POST"), 1);
        // Form encoding writes a space as +. Each field therefore holds one real character and
        // passes the check for empty fields, which does not trim.
        QCOMPARE(f.server.requests()[0].body, QByteArray("number=+&name=+&message=+&sendsms"));
    }
    QCOMPARE(f.w.txtPhone->text(), phone);
    QCOMPARE(f.w.txtName->text(), name);
    QCOMPARE(f.w.txtMessage->messageText(), message);
    QCOMPARE(f.w.lbStat->text(), ComposeArea::kWaiting);
}

void TestComposeArea::deliveredHoldsThenClears()
{
    Fixture f(30s, std::nullopt, ComposeArea::DefaultStatusHold);
    QCOMPARE(ComposeArea::DefaultStatusHold, 3s);
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    f.fill(u"7333"_s, u"Иван"_s, u"Привет\nпока"_s);
    const QString count = f.w.lbCount->text();
    QCOMPARE(count, u"188"_s);
    f.w.txtMessage->setFocus();

    QElapsedTimer held;
    bool phoneKeptWhileHeld = false;
    // Despite its name, the flag becomes true only if the phone box is already empty and at least
    // 3000 ms have passed when the waiting state is announced. That pins the order: hold, clear,
    // then announce.
    connect(f.area, &ComposeArea::statusChanged, f.area, [&](const QString &text) {
        if (text == ComposeArea::kDelivered)
            held.start();
        else if (text == ComposeArea::kWaiting && held.isValid())
            phoneKeptWhileHeld = f.w.txtPhone->text().isEmpty() && held.elapsed() >= 3000;
    });
    QVERIFY(f.send());

    QVERIFY(held.isValid());
    QVERIFY2(phoneKeptWhileHeld,
             "the delivered state must stay at least 3 s and the clearing come before the waiting state");
    QCOMPARE(f.w.txtPhone->text(), QString());
    QCOMPARE(f.w.txtName->text(), QString());
    // Clearing also moves the focus from the message box to the phone, ready for the next number.
    QCOMPARE(QApplication::focusWidget(), f.w.txtPhone);
    QCOMPARE(f.w.txtMessage->messageText(), u"Привет\r\nпока"_s);
    QCOMPARE(f.w.lbCount->text(), count);
}

void TestComposeArea::cleanOffKeepsFields()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    f.w.mClean->setChecked(false);
    // The focus is put on another box first. Only then does the last check show that a delivery
    // without clearing leaves the focus alone.
    f.w.txtName->setFocus();
    QVERIFY(f.send());
    QCOMPARE(f.states, (QStringList{ComposeArea::kSending, ComposeArea::kDelivered, ComposeArea::kWaiting}));
    QCOMPARE(f.w.txtPhone->text(), u"7333"_s);
    QCOMPARE(f.w.txtName->text(), u"Иван"_s);
    QCOMPARE(f.w.txtMessage->messageText(), u"Привет"_s);
    QVERIFY(QApplication::focusWidget() != f.w.txtPhone);
}

void TestComposeArea::messageSentAsTyped()
{
    Fixture f;
    f.w.txtPhone->setText(u"+7 333"_s);
    f.w.txtName->setText(u" Иван "_s);
    MessageEdit *box = f.w.txtMessage;
    box->setFocus();
    typeText(box, u"a\u00A0b"_s);
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    typeText(box, u"c"_s);
    QTest::keyClick(box, Qt::Key_Return);
    typeText(box, u"д&"_s);
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(f.send());
    QCOMPARE(f.server.requestCount("POST"), 1);
    // The text goes out as percent-encoded Windows-1251, one byte per letter: the four letters of
    // the name become C8 E2 E0 ED. The spaces around the name survive as +, the no-break space
    // stays A0, a break is 0D 0A, and the typed & is escaped as 26 so that it cannot start a new
    // field.
    QCOMPARE(f.server.requests()[0].body,
             QByteArray("number=%2B7+333&name=+%C8%E2%E0%ED+&message=a%A0b%0D%0Ac%0D%0A%E4%26%0D%0A&sendsms"));
}

void TestComposeArea::secondPressDuringRequest()
{
    Fixture f;
    // The delay is far longer than the 50 ms hold, so the second pass has shown its failure and
    // ended while the first still waits. The second press is posted with a zero timer, so it runs
    // after the server's signal handler has returned, and the single-shot connection limits it to
    // the first request.
    f.server.setAnswerDelay(1500ms);
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    // The second press comes while the first request waits for its answer.
    connect(
        &f.server, &TestServer::requestReceived, f.area, [&] { QTimer::singleShot(0, f.area, [&] { f.press(); }); },
        Qt::SingleShotConnection);
    QString busyTip;
    connect(f.area, &ComposeArea::statusChanged, f.area, [&](const QString &text) {
        if (text == ComposeArea::kStillSending)
            busyTip = f.w.lbStat->toolTip();
    });
    QVERIFY(f.send());

    QCOMPARE(busyTip, u"Предыдущее сообщение ещё отправляется"_s);
    // The second press must not reach the server at all, neither at once nor queued until the
    // first request has ended.
    QCOMPARE(f.server.requestCount("POST"), 1);
    // The second pass says why in the line itself, not a bare "not sent"
    // that would read as the first message's failure, and that stays until
    // the first one's delivery replaces it (no edit came in between).
    QCOMPARE(f.states,
             (QStringList{ComposeArea::kSending, u"Предыдущее сообщение ещё отправляется"_s,  // the second pass
                          ComposeArea::kDelivered, ComposeArea::kWaiting}));
    QCOMPARE(f.colours[1], Colors::Red);
    QCOMPARE(f.w.txtPhone->text(), QString());
    // The first message was delivered after all: no reason left behind.
    QCOMPARE(f.w.lbStat->toolTip(), QString());
}

// The first message ends while the second press's failure is still held:
// it is no longer in flight, so the line no longer says it is, until the
// hold lets the first pass show its own state.
void TestComposeArea::stillSendingGivesWayWhenFirstEnds()
{
    // Here the hold outlasts the answer: the reply comes after about 400 ms, while the second
    // press's failure is still held for 1500 ms. The text therefore changes in the middle of the
    // hold, and the delivery is shown only once the hold is over.
    Fixture f(30s, std::nullopt, 1500ms);
    f.server.setAnswerDelay(400ms);
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    connect(
        &f.server, &TestServer::requestReceived, f.area, [&] { QTimer::singleShot(0, f.area, [&] { f.press(); }); },
        Qt::SingleShotConnection);
    QVERIFY(f.send());
    QCOMPARE(f.server.requestCount("POST"), 1);
    QCOMPARE(f.states,
             (QStringList{ComposeArea::kSending, ComposeArea::kStillSending, ComposeArea::kNotSent,
                          ComposeArea::kDelivered, ComposeArea::kWaiting}));
    QCOMPARE(f.colours[1], Colors::Red);
    QCOMPARE(f.colours[2], Colors::Red);
}

void TestComposeArea::resendAfterUnknown_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("posts");  // after the first, unknown one

    // A press is asked about only when both the number and the text equal those of the message in
    // doubt. Changing either one makes it a new message, which goes out without a question.
    QTest::newRow("same number and text, Нет") << u"7333"_s << u"Привет"_s << false << true << 0;
    QTest::newRow("same number and text, Да") << u"7333"_s << u"Привет"_s << true << true << 1;
    QTest::newRow("another text") << u"7333"_s << u"Привет!"_s << false << false << 1;
    QTest::newRow("another number") << u"7334"_s << u"Привет"_s << false << false << 1;
}

void TestComposeArea::resendAfterUnknown()
{
    QFETCH(QString, phone);
    QFETCH(QString, message);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(int, posts);

    Fixture f;
    // The answer is lost: the gateway may have taken the message.
    f.server.setMode(TestServer::Mode::Close);
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    QVERIFY(f.send());
    QCOMPARE(f.states.last(), ComposeArea::kUnknown);
    QTRY_COMPARE(f.server.requests().size(), 1);
    f.server.setMode(TestServer::Mode::Ok);

    QList<MessageBoxRecord> questions;
    SetQuestionHandler([&](const MessageBoxRecord &r) {
        questions.append(r);
        return answer;
    });
    // Pressed again as it stands, or after an edit.
    if (phone != f.w.txtPhone->text() || message != f.w.txtMessage->messageText())
        f.fill(phone, u"Иван"_s, message);
    // From here on only the second pass is recorded. The colours list is not cleared and no longer
    // matches states entry by entry, so this test reads the colour from the label.
    f.states.clear();
    // The result is kept and checked only after the handler is gone: a failed QVERIFY returns at
    // once, and the handler refers to this function's locals.
    const bool done = f.send();
    SetQuestionHandler({});
    QVERIFY(done);
    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(questions[0].text, u"Предыдущее сообщение этому адресату, возможно, дошло. Отправить ещё раз?"_s);
        // The literal above pins the wording, and this line ties the shared constant to the same
        // text.
        QCOMPARE(questions[0].text, ResendAfterUnknownQuestion);
    }
    QCOMPARE(f.server.requestCount("POST"), 1 + posts);
    if (posts == 0) {
        // Нет: nothing sent, and the unknown outcome is still what shows.
        QVERIFY2(!f.states.contains(ComposeArea::kSending), qPrintable(f.states.join(u'|')));
        QCOMPARE(f.w.lbStat->text(), ComposeArea::kUnknown);
        QCOMPARE(f.statColour(), Colors::Red);
        return;
    }
    QCOMPARE(f.states, (QStringList{ComposeArea::kSending, ComposeArea::kDelivered, ComposeArea::kWaiting}));
    // A delivery of the same message ends the doubt: the next press is not asked.
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    questions.clear();
    SetQuestionHandler([&](const MessageBoxRecord &r) {
        questions.append(r);
        return true;
    });
    const bool again = f.send();
    SetQuestionHandler({});
    QVERIFY(again);
    // In the row answered with Да the same message has been delivered, so no doubt is left and
    // nothing is asked. In the rows with another text or number the delivery was of a different
    // message: the first one is still in doubt, and going back to it brings the question once.
    QCOMPARE(questions.size(), answer ? 0 : 1);
}

void TestComposeArea::pasteCutSaysSo_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("status");

    QTest::newRow("300 into an empty box") << QString() << QString(300, u'ж') << u"вставлено 200 из 300 символов"_s;
    QTest::newRow("8 with 5 left") << QString(195, u'x') << u"abcdefgh"_s << u"вставлено 5 из 8 символов"_s;
    // The pasted text counts as 1 + 2 + 1 = 4 characters, and 197 typed ones leave room for the
    // letter and the break, so 3 of 4 are reported.
    QTest::newRow("a line break counts two") << QString(197, u'x') << u"a\r\nb"_s << u"вставлено 3 из 4 символов"_s;
    QTest::newRow("a paste that fits says nothing") << QString(190, u'x') << u"abc"_s << ComposeArea::kWaiting;
}

void TestComposeArea::pasteCutSaysSo()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, status);

    Fixture f;
    MessageEdit *box = f.w.txtMessage;
    box->setFocus();
    typeText(box, typed);
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    // Breaks are normalised before counting, as the box does it. For 195 typed and 8 pasted the
    // sum is 203 and the limit of 200 applies; for 190 and 3 it is 193.
    QCOMPARE(box->messageLength(), std::min<int>(200, typed.size() + MessageLength(NormalizeLineBreaks(pasted))));
    QCOMPARE(f.w.lbStat->text(), status);
    // In the waiting state's blue, not an error's red; no box.
    QCOMPARE(f.statColour(), Colors::Blue);
    if (status == ComposeArea::kWaiting)
        return;
    // The next edit brings the waiting state back.
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(f.w.lbStat->text(), ComposeArea::kWaiting);
}

void TestComposeArea::pressDuringPause()
{
    Fixture f;
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    connect(f.area, &ComposeArea::statusChanged, f.area, [&](const QString &text) {
        // The request count limits the extra press to the first delivery. Without it the second
        // delivery would press again, and so on without end.
        if (text == ComposeArea::kDelivered && f.server.requests().size() == 1)
            QTimer::singleShot(0, f.area, [&] { f.press(); });
    });
    QVERIFY(f.send());

    QCOMPARE(f.server.requestCount("POST"), 2);
    // The bodies are equal because the boxes are cleared only after the hold, so a press during it
    // still finds them full. No question comes up, as the first outcome was a delivery and not an
    // unknown one.
    QCOMPARE(f.server.requests()[0].body, f.server.requests()[1].body);
    // Each pass closes with a waiting state of its own, which is why it appears twice at the end.
    QCOMPARE(f.states,
             (QStringList{ComposeArea::kSending, ComposeArea::kDelivered, ComposeArea::kSending,
                          ComposeArea::kDelivered, ComposeArea::kWaiting, ComposeArea::kWaiting}));
    QCOMPARE(f.w.txtPhone->text(), QString());
}

void TestComposeArea::programEndsDuringPass_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("endIn");  // the state during which the program ends

    QTest::newRow("waiting for the answer") << int(TestServer::Mode::Hang) << ComposeArea::kSending;
    QTest::newRow("holding delivered") << int(TestServer::Mode::Ok) << ComposeArea::kDelivered;
    QTest::newRow("holding not sent") << int(TestServer::Mode::ServerError) << ComposeArea::kNotSent;
}

void TestComposeArea::programEndsDuringPass()
{
    QFETCH(int, mode);
    QFETCH(QString, endIn);

    // With an hour for both the time-out and the hold, neither can run out during the test.
    // Whatever ends the pass must be the end of the program.
    Fixture f(1h, std::nullopt, 1h);
    f.server.setMode(TestServer::Mode(mode));
    f.fill(u"7333"_s, u"Иван"_s, u"Привет"_s);
    connect(f.area, &ComposeArea::statusChanged, f.area, [&](const QString &text) {
        if (text == endIn)
            QTimer::singleShot(100, f.area, &EndProgramNow);
    });
    f.press();
    QTRY_VERIFY_WITH_TIMEOUT(AppLifetime::isShuttingDown(), 30000);
    // Whatever the pass had pending would have run by now.
    QTest::qWait(200);

    // Copied before ResetAfterShutdown(), so that the comparison is with what stood there when the
    // program ended.
    const QStringList states = f.states;
    const QString phone = f.w.txtPhone->text();
    ResetAfterShutdown();
    QCOMPARE(states.last(), endIn);
    QCOMPARE(f.w.lbStat->text(), endIn);
    // This holds in the delivered row too: the clearing belongs after the hold, and the hold was
    // never finished.
    QCOMPARE(phone, u"7333"_s);
    QCOMPARE(f.w.txtName->text(), u"Иван"_s);
}

// A journal that takes no record: the send goes on and shows its outcome,
// and the status line's tool tip (and description) say once why the journal
// lacks it.
void TestComposeArea::unjournalledSendIsSaid_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<bool>("lockIt");
    QTest::addColumn<int>("sizeLimit");  // RLIMIT_FSIZE, -1: none
    QTest::addColumn<QString>("why");
    QTest::newRow("newer version") << QByteArray("Telvoro journal\t7\n") << false << -1
                                   << u"записан более новой версией программы"_s;
    QTest::newRow("not a journal") << QByteArray("something else\n") << false << -1
                                   << u"не является журналом отправки"_s;
#ifdef Q_OS_UNIX
    // These two rows need flock and a file-size limit, which the test sets up only on Unix.
    QTest::newRow("lock held elsewhere") << QByteArray("Telvoro journal\t1\n") << true << -1 << u"файл занят"_s;
    // The disk as full as a file-size limit makes it: nothing can be added.
    QTest::newRow("nothing can be written") << QByteArray("Telvoro journal\t1\n") << false << 0 << u"ошибка записи"_s;
#endif
}

void TestComposeArea::unjournalledSendIsSaid()
{
    QFETCH(QByteArray, journal);
    QFETCH(bool, lockIt);
    QFETCH(int, sizeLimit);
    QFETCH(QString, why);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"journal.tvj"_s);
    QFile file(path);
    // The content is written raw and the file closed before the area is built, so the journal
    // finds exactly these bytes on disk.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(journal) == journal.size());
    file.close();
#ifdef Q_OS_UNIX
    // Another program's lock, on an open file of its own.
    QFile other(path);
    if (lockIt) {
        QVERIFY(other.open(QIODevice::ReadOnly));
        // A flock lock belongs to the open file, not to the process, so a second opening of the
        // same path inside this test conflicts with it as another program's would. LOCK_NB makes
        // the call fail at once where it would otherwise wait.
        QCOMPARE(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);
    }
    struct rlimit oldLimit;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that error is what the row is about.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // The limit and the signal handler apply to the whole process. The guard puts them back on
    // every way out of the slot, a failed check included, or later tests could not write files
    // either.
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        ::signal(SIGXFSZ, oldHandler);
    });
    if (sizeLimit >= 0) {
        struct rlimit limit = oldLimit;
        // Only the soft limit is lowered. An ordinary process may raise it again up to the
        // untouched hard limit, which is what the guard needs.
        limit.rlim_cur = rlim_t(sizeLimit);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
#else
    Q_UNUSED(lockIt);
    Q_UNUSED(sizeLimit);
#endif
    Fixture f(30s, std::nullopt, ShortHold, QString(), folder.path());
    f.fill(u"+79001234567"_s, u"Иван"_s, u"Привет"_s);
    QVERIFY(f.send());
    // The outcome is not hidden.
    QVERIFY2(f.states.contains(ComposeArea::kDelivered), qPrintable(f.states.join(u" | "_s)));
    QCOMPARE(f.server.requests().size(), 1);
    const QString notice = u"в журнал не записано: "_s;
    // The worker answers in its own time (a held lock: once its wait is over).
    QVERIFY2(QTest::qWaitFor([&] { return f.w.lbStat->toolTip().contains(notice); }, 20000),
             qPrintable(f.w.lbStat->toolTip()));
    const QString tip = f.w.lbStat->toolTip();
    QVERIFY2(tip.contains(why), qPrintable(tip));
    // The tip has to name the file in full and with the platform's own separators, so that the
    // user can find it.
    QVERIFY2(tip.contains(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())), qPrintable(tip));
    // The start and the end fail alike: said once.
    QTest::qWait(300);
    QCOMPARE(f.w.lbStat->toolTip().count(notice), 1);
    QCOMPARE(f.w.lbStat->accessibleDescription(), f.w.lbStat->toolTip());
    // A journal that cannot be used must be left as it was, byte for byte: neither cut short, nor
    // replaced, nor added to.
    QCOMPARE(ReadBytesOf(path), journal);
}

// Creates a QApplication, which widgets, the clipboard and the keyboard focus need.
QTEST_MAIN(TestComposeArea)
#include "tst_composearea.moc"
