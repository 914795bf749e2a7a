#include "gui/look.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QWindow>

using namespace telvoro;

namespace {

const QString Caption = QStringLiteral("Информационное поле");

// Counts how often a frame's caption is drawn; the frame look draws it
// through the base style.
class CaptionCounter : public QProxyStyle
{
public:
    CaptionCounter()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {}

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole role) const override
    {
        if (text == Caption)
            ++captions;
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }

    mutable int captions = 0;
};

}  // namespace

// A frame with a text box on it, as the windows have them: what the window
// shows after a repaint of a part of it, and whether the frame drew itself
// for that repaint.
class TestFrameBox : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void partialRepaint_data();
    void partialRepaint();

private:
    QPointer<CaptionCounter> m_style;
};

void TestFrameBox::initTestCase()
{
    m_style = new CaptionCounter;
    QApplication::setStyle(m_style);
}

void TestFrameBox::partialRepaint_data()
{
    QTest::addColumn<bool>("frameLook");
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("captionDrawn");

    // A caret's blink: the frame has nothing of its own there.
    QTest::newRow("inside the text box") << true << "box" << false;
    QTest::newRow("between the controls") << true << "inside" << false;
    QTest::newRow("the caption") << true << "caption" << true;
    QTest::newRow("the left border") << true << "border" << true;
    QTest::newRow("the bottom border") << true << "bottom" << true;
    // Other looks may fill the frame, and it paints as QGroupBox does.
    QTest::newRow("not the frame look, inside the text box") << false << "box" << true;
}

void TestFrameBox::partialRepaint()
{
    QFETCH(bool, frameLook);
    QFETCH(QString, where);
    QFETCH(bool, captionDrawn);

    QWidget window;
    window.setFont(UiFont());
    if (frameLook)
        ApplyFrameLook(&window);
    window.resize(300, 160);
    auto *frame = new FrameBox(Caption, &window);
    frame->setFont(UiFont(8.25, true));
    frame->setGeometry(8, 8, 280, 140);
    auto *box = new QLineEdit(QStringLiteral("7333"), frame);
    box->setGeometry(8, 40, 200, 24);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect caption = frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    QVERIFY(!caption.isEmpty());

    m_style->captions = 0;
    if (where == "box")
        box->repaint(QRect(box->width() / 2, 4, 2, box->height() - 8));
    else if (where == "inside")
        frame->repaint(QRect(20, 90, 40, 20));
    else if (where == "caption")
        frame->repaint(caption.adjusted(2, 2, -2, -2));
    else if (where == "border")
        frame->repaint(QRect(0, 60, 2, 10));
    else if (where == "bottom")
        frame->repaint(QRect(100, frame->height() - 2, 20, 2));
    QCOMPARE(m_style->captions > 0, captionDrawn);

    // What the window shows is what a full paint of it gives.
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), full.size());
    QVERIFY(shown == full);

    // A new caption is drawn where it now lies.
    frame->setTitle(Caption + Caption);
    frame->setTitle(Caption);
    m_style->captions = 0;
    frame->repaint(caption.adjusted(2, 2, -2, -2));
    QVERIFY(m_style->captions > 0);
}

QTEST_MAIN(TestFrameBox)
#include "tst_framebox.moc"
