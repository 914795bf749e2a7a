/*
 * Drives StatusLine::setStatus and Announce and checks what they leave for a screen reader. Each
 * message to be spoken turns up as an Announcer child of the window, which the tests find by type
 * and compare by text or through its accessibility interface. Keyboard focus has to stay in the
 * input box while the status changes.
 */
#include "gui/announcer.h"
#include "gui/statusline.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace telvoro;

namespace {

// What the window has said: the texts of its announcers, oldest first. The
// offscreen platform has no accessibility bridge to record events from; the
// Orca test hears them.
QStringList said(const QWidget &window)
{
    QStringList out;
    // findChildren walks the children in the order they were added, which gives the oldest-first
    // order the tests compare against.
    for (const Announcer *announcer : window.findChildren<Announcer *>())
        out << announcer->text();
    return out;
}

}  // namespace

class TestAnnouncer : public QObject
{
    Q_OBJECT
private slots:
    void statusChangesAreAnnouncedOnceWithoutTheFocus();
    void eachAnnouncementIsAnObjectOfItsOwn();
};

void TestAnnouncer::statusChangesAreAnnouncedOnceWithoutTheFocus()
{
    QWidget window;
    auto *box = new QLineEdit(&window);
    auto *line = new StatusLine(&window);
    line->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->setFocus();
    // Focus arrives through the event loop, so this waits for it; the check at the end means
    // nothing unless the box had it first.
    QTRY_VERIFY(box->hasFocus());

    line->setStatus(QStringLiteral("сообщение отправляется..."), true);
    line->setStatus(QStringLiteral("сообщение было успешно отправлено"), false);
    // The same text again is no change; the idle state is not said.
    line->setStatus(QStringLiteral("сообщение было успешно отправлено"), false);
    line->setStatus(QStringLiteral("ожидается ввод вашего сообщения"), false, true);
    line->setStatus(QStringLiteral("сообщение не отправлено"), false);

    // Five calls leave three texts: the first, the second and the last. The repeated text and the
    // idle one add nothing.
    QCOMPARE(
        said(window),
        (QStringList{QStringLiteral("сообщение отправляется..."), QStringLiteral("сообщение было успешно отправлено"),
                     QStringLiteral("сообщение не отправлено")}));
    QCOMPARE(line->text(), QStringLiteral("сообщение не отправлено"));
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(box->cursorPosition(), 0);
}

void TestAnnouncer::eachAnnouncementIsAnObjectOfItsOwn()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Announce(&window, QStringLiteral("Рассылка закончена: доставлено 2, не отправлено 1"));
    // An empty text makes no announcer, so three calls leave two.
    Announce(&window, QString());
    Announce(&window, QStringLiteral("второе"));
    const QList<Announcer *> announcers = window.findChildren<Announcer *>();
    QCOMPARE(announcers.size(), 2);
    QVERIFY(announcers[0] != announcers[1]);
    for (Announcer *announcer : announcers) {
        QVERIFY(announcer->isVisible());
        QCOMPARE(announcer->focusPolicy(), Qt::NoFocus);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(announcer);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Notification);
        QCOMPARE(iface->text(QAccessible::Name), announcer->text());
        QVERIFY(!iface->state().focusable);
    }
    // The first object still has its own text after the later calls.
    QCOMPARE(announcers[0]->text(), QStringLiteral("Рассылка закончена: доставлено 2, не отправлено 1"));
}

QTEST_MAIN(TestAnnouncer)
#include "tst_announcer.moc"
