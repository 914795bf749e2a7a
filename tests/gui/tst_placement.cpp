/*
 * Checks where windows land and how a message box lays out its text. The placement test is a table
 * of frames and screen areas fed to KeepOnScreen(), which needs no window. The box test opens a
 * real modal box through ShowMessage() and measures it from a timer callback while it is open.
 */
#include "gui/look.h"
#include "gui/messagebox.h"
#include "profile/profilefile.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace telvoro;

class TestPlacement : public QObject
{
    Q_OBJECT
private slots:
    void keepOnScreen_data();
    void keepOnScreen();
    void eachLineOfABoxStaysOneLine();
};

void TestPlacement::keepOnScreen_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    const QRect vga(0, 0, 640, 480);
    QTest::newRow("fits: left where it is") << QRect(100, 50, 300, 200) << vga << QPoint(100, 50);
    // The height of 520 exceeds 480, so the top goes from -20 to 0. The width still fits, as 10 +
    // 610 = 620, so x stays 10.
    QTest::newRow("taller than the screen, centred: top at the top")
        << QRect(10, -20, 610, 520) << vga << QPoint(10, 0);
    QTest::newRow("larger both ways: top left corner") << QRect(-30, -20, 700, 520) << vga << QPoint(0, 0);
    // Moved just far enough: 640 - 200 = 440 and 480 - 100 = 380.
    QTest::newRow("off the right and bottom: moved in") << QRect(500, 400, 200, 100) << vga << QPoint(440, 380);
    // The area starts at y = 32, so a frame too tall for its 448 pixels begins there and not at 0.
    QTest::newRow("a panel at the top") << QRect(0, 0, 300, 500) << QRect(0, 32, 640, 448) << QPoint(0, 32);
    QTest::newRow("second screen") << QRect(1900, -10, 400, 300) << QRect(1920, 0, 1024, 768) << QPoint(1920, 0);
}

void TestPlacement::keepOnScreen()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    const QRect result = KeepOnScreen(frame, available);
    QCOMPARE(result.topLeft(), placed);
    // A frame too large for the area is moved but never shrunk.
    QCOMPARE(result.size(), frame.size());
}

// The first-start notice shows as many lines as it has: none is wrapped.
void TestPlacement::eachLineOfABoxStaysOneLine()
{
    const QString text = ProfileFirstStartText(QStringLiteral("/home/пользователь/Telvoro"));
    // Line breaks separate lines, so two of them make three lines.
    const int given = int(text.count(QStringLiteral("\r\n"))) + 1;
    QLabel *label = nullptr;
    int lines = 0;
    // Queued before the box opens, because ShowMessage() holds up this function until the box
    // closes; the box's own event loop runs the callback.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        // A wrapped line would add a line's height to the label and push this count above the
        // given one.
        if (label)
            lines = label->height() / label->fontMetrics().lineSpacing();
        box->accept();
    });
    ShowMessage(nullptr, MessageIcon::Information, QStringLiteral("Первая загрузка Telvoro"), text);
    // Only tells whether the callback found the label. The box may be gone by now, so the pointer
    // is not followed.
    QVERIFY(label);
    QCOMPARE(lines, given);
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
