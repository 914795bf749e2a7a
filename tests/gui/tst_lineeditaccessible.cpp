/*
 * Asks Qt for the accessible interface of a text box and compares its answers with the state of
 * the widget itself. Each test body builds its own caption and box, sets the box up directly and
 * reads it through the interface; the last one goes the other way, editing through the interface
 * and reading the widget. The windows are never shown, so the answers must not depend on a visible
 * or active window.
 */
#include "gui/dialogparts.h"

#include <QAccessible>
#include <QApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace telvoro;

// What a screen reader reads of a text box made by MakeTextBox, through
// the program's own accessible interface.
class TestLineEditAccessible : public QObject
{
    Q_OBJECT

private slots:
    void oneAttributeRun_data();
    void oneAttributeRun();
    void valueNameAndState();
    void passwordLettersAreNotTold();
    void editsKeepTheBoxRules();
};

namespace {

struct Box
{
    // Declared first because the label and the box take it as parent, and members are initialised
    // in order of declaration. It owns both and deletes them.
    QWidget window;
    QLabel *caption = new QLabel(QStringLiteral("Ваше имя"), &window);
    QLineEdit *box = MakeTextBox("txtName", QRect(0, 20, 200, 24), &window);
    Box() { caption->setBuddy(box); }
    // Qt keeps the interface and deletes it itself, so callers must not.
    QAccessibleInterface *reader() const { return QAccessible::queryAccessibleInterface(box); }
};

}  // namespace

void TestLineEditAccessible::oneAttributeRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("latin") << QStringLiteral("Ivan");
    QTest::newRow("cyrillic") << QStringLiteral("Родители");
    QTest::newRow("number") << QStringLiteral("7333");
    QTest::newRow("one letter") << QStringLiteral("a");
    QTest::newRow("empty") << QString();
}

// Orca builds the spoken line from the attribute runs: Qt's own empty run
// made it drop the last letter. Every offset, the end too, gives the whole.
void TestLineEditAccessible::oneAttributeRun()
{
    QFETCH(QString, text);
    Box box;
    box.box->setText(text);
    QAccessibleTextInterface *reader = box.reader()->textInterface();
    QVERIFY(reader);
    QCOMPARE(reader->characterCount(), int(text.size()));
    // The offset past the last letter is included: "7333" is asked at 0 to 4 and must give 0 and 4
    // each time, and an empty text is asked once and must give 0 and 0.
    for (int offset = 0; offset <= text.size(); ++offset) {
        int start = -1;
        int end = -1;
        reader->attributes(offset, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, int(text.size()));
    }
    int start = -1;
    int end = -1;
    // Asks at the last letter, offset 3 for "7333".
    QCOMPARE(reader->textAtOffset(int(text.size()) - 1, QAccessible::LineBoundary, &start, &end),
             text.isEmpty() ? QString() : text);
    QCOMPARE(reader->text(0, int(text.size())), text);
}

void TestLineEditAccessible::valueNameAndState()
{
    Box box;
    box.box->setText(QStringLiteral("Ivan"));
    box.box->setCursorPosition(2);
    QAccessibleInterface *reader = box.reader();
    QCOMPARE(reader->role(), QAccessible::EditableText);
    // Named by its caption, as Qt's own interface names it.
    QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("Ваше имя"));
    QCOMPARE(reader->text(QAccessible::Value), QStringLiteral("Ivan"));
    QVERIFY(reader->state().editable);
    QVERIFY(!reader->state().readOnly);
    QCOMPARE(reader->textInterface()->cursorPosition(), 2);
    box.box->setSelection(1, 2);
    int start = -1;
    int end = -1;
    QCOMPARE(reader->textInterface()->selectionCount(), 1);
    reader->textInterface()->selection(0, &start, &end);
    // setSelection() takes a start and a length, the interface gives a start and an end past the
    // last letter: 1 and 2 become 1 and 3.
    QCOMPARE(std::pair(start, end), std::pair(1, 3));
    box.box->setText(QString());
    box.box->setPlaceholderText(QStringLiteral("имя или номер"));
    QCOMPARE(reader->text(QAccessible::Description), QStringLiteral("имя или номер"));
    box.box->setReadOnly(true);
    // The same interface is asked before and after the change, so the state has to follow the box.
    QVERIFY(reader->state().readOnly);
    QVERIFY(!reader->state().editable);
}

void TestLineEditAccessible::passwordLettersAreNotTold()
{
    Box box;
    box.box->setEchoMode(QLineEdit::Password);
    box.box->setText(QStringLiteral("secret"));
    QAccessibleInterface *reader = box.reader();
    QVERIFY(reader->state().passwordEdit);
    QCOMPARE(reader->text(QAccessible::Value), QStringLiteral("******"));
    QCOMPARE(reader->textInterface()->text(0, 6), QStringLiteral("******"));
    int start = 0;
    int end = 0;
    // Asked by word, it gives nothing at all, not asterisks.
    QCOMPARE(reader->textInterface()->textAtOffset(0, QAccessible::WordBoundary, &start, &end), QString());
}

// A reader's edits go through the box's own rules: read-only, validator.
void TestLineEditAccessible::editsKeepTheBoxRules()
{
    Box box;
    box.box->setText(QStringLiteral("7333"));
    QAccessibleEditableTextInterface *editor = box.reader()->editableTextInterface();
    QVERIFY(editor);
    editor->replaceText(0, 1, QStringLiteral("8"));
    QCOMPARE(box.box->text(), QStringLiteral("8333"));
    editor->insertText(4, QStringLiteral("9"));
    // Inserting at 4 made "83339"; deleting from 0 up to but not including 1 leaves "3339".
    editor->deleteText(0, 1);
    QCOMPARE(box.box->text(), QStringLiteral("3339"));
    box.box->setValidator(new QIntValidator(0, 99999, box.box));
    // "x3339" is no number, so the validator refuses it and the box keeps its text.
    editor->insertText(0, QStringLiteral("x"));
    QCOMPARE(box.box->text(), QStringLiteral("3339"));
    box.box->setReadOnly(true);
    editor->deleteText(0, 4);
    QCOMPARE(box.box->text(), QStringLiteral("3339"));
}

QTEST_MAIN(TestLineEditAccessible)

#include "tst_lineeditaccessible.moc"
