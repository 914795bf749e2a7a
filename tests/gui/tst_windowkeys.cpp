/*
 * Sends key presses to a small window and checks what they do to focus, to the table's current
 * cell and to the commands. Nearly every test builds a fresh window, waits until it is active,
 * gives focus to one control, presses a key there and counts clicks with signal spies. The wait
 * has to come before the keys, since focus is only real in an active window. The table tests also
 * read the description and the line below the table, which follow the current row. The last test
 * needs only a search box of its own.
 */
#include "gui/commandlabel.h"
#include "gui/look.h"
#include "gui/windowkeys.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace telvoro;

// A window as ours are made: a box, a table, a multi-line box, a check
// button, the main command and another one.
struct Window
{
    QWidget window;
    // The order in which these children are created is also their tab order: box, table, text,
    // button and the two commands. The label between table and text takes no focus.
    // tabLeavesTheTable() depends on this order.
    QLineEdit *box = new QLineEdit(&window);
    QTableView *table = new QTableView(&window);
    QLabel *line = new QLabel(&window);
    QPlainTextEdit *text = new QPlainTextEdit(&window);
    QPushButton *button = new QPushButton(QStringLiteral("кнопка"), &window);
    CommandLabel *add = new CommandLabel(QStringLiteral("Добавить"), Colors::Navy, &window);
    CommandLabel *close = new CommandLabel(QStringLiteral("закрыть форму"), Colors::DarkGrey, &window);
    QStandardItemModel model{0, 2};
    // Read by the main command's condition when Enter is pressed, so a test can set it after the
    // window is built.
    bool boxKeepsEnter = false;

    Window()
    {
        model.setHorizontalHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Итог")});
        for (const auto &[name, outcome] : {std::pair{"Анна", "доставлено"},
                                            std::pair{"Борис",
                                                      "не отправлено: шлюз ответил 500 Internal Server "
                                                      "Error, сообщение не принято, попробуйте позже"}}) {
            // The model takes ownership of the items.
            model.appendRow(
                {new QStandardItem(QString::fromUtf8(name)), new QStandardItem(QString::fromUtf8(outcome))});
        }
        box->setGeometry(0, 0, 200, 24);
        table->setGeometry(0, 30, 300, 120);
        table->setModel(&model);
        table->setColumnWidth(0, 80);
        // Wide enough for "доставлено" but not for the gateway's long answer. The table tests need
        // one row that fits and one that is cut, so a change of width or text here can break them.
        table->setColumnWidth(1, 120);
        line->setGeometry(0, 150, 300, 20);
        text->setGeometry(0, 170, 300, 60);
        button->setGeometry(0, 240, 100, 24);
        add->setGeometry(0, 270, 100, 20);
        close->setGeometry(110, 270, 100, 20);
        add->setAccessKey(QChar(u'Д'));
        close->setAccessKey(QChar(u'З'));
        SetUpTableKeys(table, line);
        // The condition says whether Enter may press the command. It is false only while the flag
        // is set and the box has focus; elsewhere in the window the flag changes nothing.
        SetMainCommand(&window, add, [this] { return !(boxKeepsEnter && box->hasFocus()); });
        // Takes no window, and runs again for each one built in this process. Repeated calls must
        // still give one click for one Enter, as enterPressesAFocusedButton() checks.
        PressButtonsOnEnter();
        // Adds Tab focus to the policy each control has, so focus by click stays where it was. A
        // control without Tab focus would be skipped and the tab order would change.
        for (QWidget *w : std::initializer_list<QWidget *>{box, table, text, button, add, close})
            w->setFocusPolicy(Qt::FocusPolicy(w->focusPolicy() | Qt::TabFocus));
        window.resize(320, 300);
        window.show();
        window.activateWindow();
    }
};

class TestWindowKeys : public QObject
{
    Q_OBJECT
private slots:
    void tabLeavesTheTable();
    void currentRowIsDescribedAndTheCutCellShown();
    void enterPressesTheMainCommand_data();
    void enterPressesTheMainCommand();
    void enterPressesAFocusedButton_data();
    void enterPressesAFocusedButton();
    void accessKeysAnswerInBothLayouts_data();
    void accessKeysAnswerInBothLayouts();
    void searchClearButtonHasAName();
};

// Arrows move between cells, Tab and Backtab leave the table. Right goes from cell 0,0 to 0,1; Tab
// then goes to the multi-line box, not to the next row, and the current cell stays at 0,1 for the
// way back.
void TestWindowKeys::tabLeavesTheTable()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.table->setFocus();
    w.table->setCurrentIndex(w.model.index(0, 0));
    QTest::keyClick(w.table, Qt::Key_Right);
    QCOMPARE(w.table->currentIndex(), w.model.index(0, 1));
    QTest::keyClick(w.table, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.text);
    QCOMPARE(w.table->currentIndex(), w.model.index(0, 1));
    w.table->setFocus();
    QTest::keyClick(w.table, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.box);
}

void TestWindowKeys::currentRowIsDescribedAndTheCutCellShown()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.table->setFocus();
    w.table->setCurrentIndex(w.model.index(0, 0));
    QCOMPARE(w.table->accessibleDescription(), QStringLiteral("Имя: Анна; Итог: доставлено"));
    // Both cells of the first row fit their columns, so the line stays empty.
    QCOMPARE(w.line->text(), QString());
    QTest::keyClick(w.table, Qt::Key_Down);
    const QString outcome = w.model.item(1, 1)->text();
    QCOMPARE(w.table->accessibleDescription(), QStringLiteral("Имя: Борис; Итог: ") + outcome);
    // The name fits; the cut outcome is shown from whichever cell is current.
    QCOMPARE(w.line->text(), QStringLiteral("Итог: ") + outcome);
    // A change of the row's text follows.
    w.model.item(1, 1)->setText(QStringLiteral("доставлено"));
    QCOMPARE(w.table->accessibleDescription(), QStringLiteral("Имя: Борис; Итог: доставлено"));
    QCOMPARE(w.line->text(), QString());
    // A reader asks the interface, not the widget's property, so the new text has to arrive there
    // too.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(w.table);
    QVERIFY(table);
    QCOMPARE(table->text(QAccessible::Description), QStringLiteral("Имя: Борис; Итог: доставлено"));
}

// The first column names the control that gets the key. Names the test does not list, as "cell"
// here, lead to its last branch, which opens a cell editor; a misspelt name would end there too.
void TestWindowKeys::enterPressesTheMainCommand_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("presses");
    QTest::newRow("table, Enter") << "table" << int(Qt::Key_Return) << true;
    QTest::newRow("table, keypad Enter") << "table" << int(Qt::Key_Enter) << true;
    QTest::newRow("box") << "box" << int(Qt::Key_Return) << true;
    QTest::newRow("box that keeps its Enter") << "keeping box" << int(Qt::Key_Return) << false;
    QTest::newRow("multi-line box") << "text" << int(Qt::Key_Return) << false;
    QTest::newRow("edited cell") << "cell" << int(Qt::Key_Return) << false;
    QTest::newRow("another command") << "close" << int(Qt::Key_Return) << false;
}

void TestWindowKeys::enterPressesTheMainCommand()
{
    QFETCH(QString, where);
    QFETCH(int, key);
    QFETCH(bool, presses);
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QSignalSpy adds(w.add, &CommandLabel::clicked);
    QSignalSpy closes(w.close, &CommandLabel::clicked);
    QWidget *target = nullptr;
    if (where == QLatin1String("table")) {
        target = w.table;
    } else if (where == QLatin1String("box") || where == QLatin1String("keeping box")) {
        w.boxKeepsEnter = where == QLatin1String("keeping box");
        target = w.box;
    } else if (where == QLatin1String("text")) {
        target = w.text;
    } else if (where == QLatin1String("close")) {
        target = w.close;
    } else {
        // Opening the editor moves focus into it, so the focused widget is the editor. The check
        // that it is not the table matters: otherwise this row would press Enter on the table,
        // where the main command does run.
        w.table->setFocus();
        w.table->setCurrentIndex(w.model.index(0, 0));
        w.table->edit(w.model.index(0, 0));
        target = QApplication::focusWidget();
        QVERIFY(target && target != w.table);
    }
    target->setFocus();
    // The keypad's Enter comes with its own modifier, so a handler that wants no modifiers at all
    // would miss it.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(adds.size(), presses ? 1 : 0);
    // A focused command takes Enter for itself: in the "close" row it is clicked once and the main
    // command not at all.
    QCOMPARE(closes.size(), where == QLatin1String("close") ? 1 : 0);
    // Not pressing the command is not enough here: the box must still get its line break.
    if (where == QLatin1String("text"))
        QCOMPARE(w.text->toPlainText(), QStringLiteral("\n"));
}

void TestWindowKeys::enterPressesAFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("presses");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
}

void TestWindowKeys::enterPressesAFocusedButton()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, presses);
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QSignalSpy clicks(w.button, &QPushButton::clicked);
    QSignalSpy adds(w.add, &CommandLabel::clicked);
    w.button->setFocus();
    QTest::keyClick(w.button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The click may come later than the key event, so it is waited for.
    if (presses)
        QTRY_COMPARE(clicks.size(), 1);
    // Leaves time for a click that should not come: a second one, or the first in the Ctrl+Enter
    // row.
    QTest::qWait(50);
    QCOMPARE(clicks.size(), presses ? 1 : 0);
    // The button took it: the window's main command did not run as well.
    QCOMPARE(adds.size(), 0);
}

// Qt has no named keys for Cyrillic letters and uses the code of the capital letter, 0x0414 for Д
// and 0x0417 for З. On a Russian keyboard these letters lie on L and P, so the Latin keys must
// press the same commands.
void TestWindowKeys::accessKeysAnswerInBothLayouts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("pressed");
    QTest::newRow("Alt+Д") << int(0x0414) << "add";
    QTest::newRow("Alt+L, Д's place") << int(Qt::Key_L) << "add";
    QTest::newRow("Alt+З") << int(0x0417) << "close";
    QTest::newRow("Alt+P, З's place") << int(Qt::Key_P) << "close";
    QTest::newRow("Alt+K, no command") << int(Qt::Key_K) << "";
}

void TestWindowKeys::accessKeysAnswerInBothLayouts()
{
    QFETCH(int, key);
    QFETCH(QString, pressed);
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QSignalSpy adds(w.add, &CommandLabel::clicked);
    QSignalSpy closes(w.close, &CommandLabel::clicked);
    // Focus is in a box that takes letters, so the command has to get the key before the box types
    // it.
    w.box->setFocus();
    // With its text, as the X server gives it: a box must not type it.
    QTest::sendKeyEvent(QTest::Click, w.box, Qt::Key(key), QString(QChar(key)).toLower(), Qt::AltModifier);
    QCOMPARE(adds.size(), pressed == QLatin1String("add") ? 1 : 0);
    QCOMPARE(closes.size(), pressed == QLatin1String("close") ? 1 : 0);
    // With Alt+K no command takes the key, and what the box does with it is left unchecked.
    if (!pressed.isEmpty())
        QCOMPARE(w.box->text(), QString());
    // The marker is underlined, not read out or shown.
    QCOMPARE(w.add->caption(), QStringLiteral("Добавить"));
    // The text keeps the & that marks the access key; the caption and the accessible name are
    // without it.
    QCOMPARE(w.add->text(), QStringLiteral("&Добавить"));
    QAccessibleInterface *add = QAccessible::queryAccessibleInterface(w.add);
    QCOMPARE(add->text(QAccessible::Name), QStringLiteral("Добавить"));
    QCOMPARE(add->text(QAccessible::Accelerator), QStringLiteral("Alt+Д"));
    // A disabled command does nothing.
    w.add->setEnabled(false);
    QTest::keyClick(w.box, Qt::Key_L, Qt::AltModifier);
    // The spy still holds the first click, so the count must be the same as before: 1 in the rows
    // that press this command, 0 in the others.
    QCOMPARE(adds.size(), pressed == QLatin1String("add") ? 1 : 0);
}

void TestWindowKeys::searchClearButtonHasAName()
{
    QLineEdit box;
    EnableSearchClearButton(&box);
    box.setText(QStringLiteral("7333"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.isClearButtonEnabled());
    // The line edit has no call that returns its clear button, so it is looked up among the
    // children. The check for exactly one makes sure that the name read below belongs to it.
    const QList<QToolButton *> buttons = box.findChildren<QToolButton *>();
    QCOMPARE(buttons.size(), 1);
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(buttons.first());
    QVERIFY(button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Очистить поиск"));
}

// Creates the QApplication that widgets need before the tests run. The include after it brings in
// the meta-object code of the class, which is declared in a .cpp.
QTEST_MAIN(TestWindowKeys)
#include "tst_windowkeys.moc"
