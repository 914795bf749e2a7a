/*
 * Exercises CommandLabel, a label that acts as a push button, by mouse, keyboard, Escape and
 * accessibility action. Each test builds its own Window, which lays out a text box, two captioned
 * commands and one picture command and ties Escape to the close command. Input is then sent to a
 * widget, and the clicked signals are counted with QSignalSpy. Focus, palette, painted pixels and
 * the accessible name and state are checked where the behaviour shows there.
 */
#include "gui/commandlabel.h"
#include "gui/look.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace telvoro;

// A window with a box and two commands, as the dialogs have them.
struct Window
{
    // Declared first because the initialisers below pass its address as the parent. It also owns
    // those children and deletes them when it is destroyed.
    QWidget window;
    // Tab follows the order in which widgets are created, so the order of these members is what
    // keysPressIt walks: box, save, close, picture.
    QLineEdit *box = new QLineEdit(&window);
    CommandLabel *save = new CommandLabel(QStringLiteral("сохранить"), Colors::DarkGrey, &window);
    CommandLabel *close = new CommandLabel(QStringLiteral("закрыть форму"), Colors::DarkGrey, &window);
    CommandLabel *picture = new CommandLabel(&window);

    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        for (QWidget *w : std::initializer_list<QWidget *>{box, save, close, picture})
            layout->addWidget(w);
        // The object names let screenReadersSeeAPushButton pick a label by the name in its data
        // row.
        save->setObjectName(QStringLiteral("save"));
        close->setObjectName(QStringLiteral("close"));
        picture->setObjectName(QStringLiteral("picture"));
        // The picture has no caption, so its tool tip is the name a screen reader is expected to
        // speak.
        picture->setToolTip(QStringLiteral("Выбрать из адресной книги"));
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::blue);
        picture->setPixmap(pixmap);
        CloseOnEscape(&window, close);
        window.show();
        window.activateWindow();
    }
};

class TestCommandLabel : public QObject
{
    Q_OBJECT
private slots:
    void mouseClickActsWithoutTakingTheFocus();
    void keysPressIt_data();
    void keysPressIt();
    void disabledDoesNothing();
    void disabledLooksGreyed();
    void escapeDoesTheCloseCommand();
    void screenReadersSeeAPushButton_data();
    void screenReadersSeeAPushButton();
};

void TestCommandLabel::mouseClickActsWithoutTakingTheFocus()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.box->setFocus();
    // The spy is set up after the focus and before the click, so it counts just what the mouse
    // does.
    QSignalSpy clicks(w.save, &CommandLabel::clicked);
    QTest::mouseClick(w.save, Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(QApplication::focusWidget(), w.box);
    // Pressed here, released outside: no click, as with a button.
    QTest::mousePress(w.save, Qt::LeftButton);
    // The point lies 5 pixels left of and above the label, outside it, so the count stays at the 1
    // from the full click before.
    QTest::mouseRelease(w.save, Qt::LeftButton, {}, QPoint(-5, -5));
    QCOMPARE(clicks.size(), 1);
}

void TestCommandLabel::keysPressIt_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    // The keypad's Enter arrives with KeypadModifier set. It must still press the command, while
    // Ctrl and Alt must not, so a plain test for no modifiers at all would fail here.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << 0;
    QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << int(Qt::ControlModifier) << 0;
    QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier) << 0;
}

void TestCommandLabel::keysPressIt()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.box->setFocus();
    // The label is reached by Tab, as a keyboard user would reach it; a mouse click leaves the
    // focus where it was.
    QTest::keyClick(w.box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.save);
    QSignalSpy spy(w.save, &CommandLabel::clicked);
    QTest::keyClick(w.save, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(spy.size(), clicks);
    // Tab goes on to the next command and the picture.
    QTest::keyClick(w.save, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.close);
    QTest::keyClick(w.close, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.picture);
}

void TestCommandLabel::disabledDoesNothing()
{
    Window w;
    QSignalSpy spy(w.save, &CommandLabel::clicked);
    w.save->setEnabled(false);
    QTest::mouseClick(w.save, Qt::LeftButton);
    // Calling click() from code is also without effect while the label is disabled, not just real
    // input.
    w.save->click();
    QCOMPARE(spy.size(), 0);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w.save);
    // The press action is withdrawn as well, so a screen reader does not offer what would do
    // nothing.
    QVERIFY(!iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QVERIFY(iface->state().disabled);
}

// A disabled command looks so: its pixels differ from the enabled one's,
// also after its colours were set again (as a window does for its state).
void TestCommandLabel::disabledLooksGreyed()
{
    Window w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    SetTextColor(w.save, Colors::White);
    SetBackgroundColor(w.save, Colors::Navy);
    // Taken after both colours are set, so that the two pictures differ by the enabled state
    // alone.
    const QImage enabled = w.save->grab().toImage();
    w.save->setEnabled(false);
    const QImage disabled = w.save->grab().toImage();
    QVERIFY(enabled != disabled);
    const QPalette &pal = w.save->palette();
    QVERIFY(pal.color(QPalette::Disabled, QPalette::WindowText) != Colors::White);
    QVERIFY(pal.color(QPalette::Disabled, QPalette::Window) != Colors::Navy);
    // Set again while disabled: still greyed.
    SetTextColor(w.save, Colors::Red);
    QVERIFY(w.save->palette().color(QPalette::Disabled, QPalette::WindowText) != Colors::Red);
    // The new colour is kept for the active state even though it was set while disabled, and shows
    // again once the label is enabled.
    QCOMPARE(w.save->palette().color(QPalette::Active, QPalette::WindowText), Colors::Red);
    w.save->setEnabled(true);
    // One pixel below the top edge, at half the width, is background above the caption, so it must
    // be plain Navy again.
    QCOMPARE(w.save->grab().toImage().pixelColor(w.save->width() / 2, 1), Colors::Navy);
}

void TestCommandLabel::escapeDoesTheCloseCommand()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QSignalSpy closes(w.close, &CommandLabel::clicked);
    QSignalSpy saves(w.save, &CommandLabel::clicked);
    // Escape works from the box and from another command alike: two presses give two closes, and
    // the focused save command is not pressed.
    for (QWidget *from : std::initializer_list<QWidget *>{w.box, w.save}) {
        from->setFocus(Qt::TabFocusReason);
        QTest::keyClick(from, Qt::Key_Escape);
    }
    QCOMPARE(closes.size(), 2);
    QCOMPARE(saves.size(), 0);
}

void TestCommandLabel::screenReadersSeeAPushButton_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("announced");
    QTest::newRow("caption") << "save"
                             << "сохранить";
    QTest::newRow("picture: its tool tip") << "picture"
                                           << "Выбрать из адресной книги";
}

void TestCommandLabel::screenReadersSeeAPushButton()
{
    QFETCH(QString, name);
    QFETCH(QString, announced);
    Window w;
    auto *label = w.window.findChild<CommandLabel *>(name);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(label);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), announced);
    QVERIFY(iface->state().focusable);
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QSignalSpy spy(label, &CommandLabel::clicked);
    // The action is called without giving the label focus or a mouse event, and must emit clicked
    // once all the same.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(spy.size(), 1);
    // A changed caption is announced with its new text.
    if (!label->text().isEmpty()) {
        // The interface obtained before the change is asked again, so the name has to be read from
        // the label each time. The picture, with its empty text, skips this.
        label->setText(QStringLiteral("сохранено"));
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("сохранено"));
    }
}

QTEST_MAIN(TestCommandLabel)
#include "tst_commandlabel.moc"
