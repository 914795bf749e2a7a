/*
 * Drives Form4, the window that adds a subscriber, from the outside and checks its visible
 * effects: the exact bytes of the address book file, the message boxes recorded in m_boxes, the
 * texts left in the four boxes and whether the address book window opens. A typical test writes a
 * one-record file, opens the form through m_dialogs, fills the boxes, triggers a command by click
 * or key, then compares. The form, the recorded messages and the file path come from fixture state
 * that init() and cleanup() set up and tear down around each run. Expected texts are in Russian,
 * and file contents are compared in Windows-1251.
 */
#include "addressbook/addressbookfile.h"
#include "addressbook/form3.h"
#include "addressbook/form4.h"
#include "app/dialogs.h"
#include "core/applicationfolder.h"
#include "gui/fixedrowgrid.h"
#include "support/dialogtestkit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace telvoro;

using namespace testkit;

namespace {

const QString FillTitle = QStringLiteral("Ошибка добавления абонента.");
const QString FillText = QStringLiteral("Заполните все поля!");
const QString AddedTitle = QStringLiteral("Запись данных");
const QString AddedText = QStringLiteral("Абонент в адресную книгу успешно добавлен.");

// The order matters: index i here matches caption Label(i + 1), entry i of the lists given to
// fill() and returned by boxTexts(), and the field order of a line in the file.
const char *const Boxes[] = {Form4Names::FirstName, Form4Names::LastName, Form4Names::MobilePhone, Form4Names::Email};

// A list shorter than four is allowed, because value(i) gives an empty string past the end where
// operator[] would fail.
void fill(QWidget *form, const QStringList &texts)
{
    for (int i = 0; i < 4; ++i)
        type(form, Boxes[i], texts.value(i));
}

QStringList boxTexts(QWidget *form)
{
    QStringList texts;
    for (const char *name : Boxes)
        texts << text(form, name);
    return texts;
}

// Joins the first two columns of each grid row with a space. Blank rows are kept, so a row with
// two empty cells comes back as a single space, which is why the expected lists end in " ".
QStringList gridNumbersAndNames(QWidget *form)
{
    QStringList rows;
    QAbstractItemModel *model = form->findChild<FixedRowGrid *>(QStringLiteral("MSGrid"))->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->index(r, 0).data().toString() + QLatin1Char(' ') + model->index(r, 1).data().toString();
    return rows;
}

}  // namespace

// Qt Test finds the tests through the private slots and pairs each one with the slot of the same
// name plus _data. open() is declared outside that section, so it is not run as a test.
class TestForm4 : public QObject, protected DialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each data row, not just once per function. The tests depend on
    // that: they count recorded messages from zero, and some expect that no file exists yet.
    void init();
    void cleanup();

    void window();
    void add_data();
    void add();
    void requiredBoxEmpty_data();
    void requiredBoxEmpty();
    void addWithNoFileCreatesItWithoutNotice();
    void fieldTheFileCannotHold_data();
    void fieldTheFileCannotHold();
    void failedAddKeepsFileAndBoxes();
    void twoAddsThenCloseShowBothInTheAddressBook_data();
    void twoAddsThenCloseShowBothInTheAddressBook();
    void openingAgainKeepsTheBoxes();
    void programEndOpensNoAddressBook();
    void keyboardOnly_data();
    void keyboardOnly();

private:
    Form4 *open();
};

void TestForm4::initTestCase()
{
    // Tests close windows and then carry on. By default Qt asks the application to quit once the
    // last such window closes, which would disturb the event loops that later waits run.
    qApp->setQuitOnLastWindowClosed(false);
}

void TestForm4::init()
{
    setUpFixture(AddressBookFileName);
}

void TestForm4::cleanup()
{
    tearDownFixture();
}

// Null means either that no window was created or that it was not exposed in time, so callers
// verify the result before using it. Calling it again while the form is open gives back the same
// form.
Form4 *TestForm4::open()
{
    m_dialogs->openAddSubscriber();
    Form4 *form = m_dialogs->addSubscriberWindow();
    if (form && !QTest::qWaitForWindowExposed(form))
        return nullptr;
    return form;
}

void TestForm4::window()
{
    Form4 *form = open();
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("Form4"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Адресная книга"));
    QCOMPARE(form->size(), QSize(277, 165));
    QVERIFY(!form->parentWidget());
    QCOMPARE(form->windowType(), Qt::Tool);
    QVERIFY(!(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(form->windowIcon().availableSizes(), QList<QSize>({QSize(16, 16), QSize(32, 32)}));
    QVERIFY2(clippedTexts(form).isEmpty(), qPrintable(clippedTexts(form).join(QStringLiteral("; "))));
    QVERIFY(!QFileInfo::exists(m_file));  // no load of its own
    // Each caption stands left of its box, clear of it.
    for (int i = 0; i < 4; ++i) {
        auto *caption = form->findChild<QLabel *>(QStringLiteral("Label%1").arg(i + 1));
        auto *box = form->findChild<QLineEdit *>(QLatin1String(Boxes[i]));
        // Both lookups must succeed before the geometry checks dereference them.
        QVERIFY(caption && box);
        QVERIFY2(caption->geometry().right() < box->x(), Boxes[i]);
        // The caption's top edge must fall inside the vertical span of its box, so the two read as
        // one row.
        QVERIFY(caption->y() > box->y() && caption->y() < box->geometry().bottom());
    }

    // The focus starts in Text1, runs down the boxes, across the commands
    // and round again. A click on a command leaves the focus where it was.
    form->activateWindow();
    // Keyboard focus is only reported for an active window, so the focus checks below have to wait
    // for activation.
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text1"));
    // Six Tab presses from Text1 visit the other three boxes and both commands; the sixth lands on
    // Text1 again, which proves the chain is closed.
    QCOMPARE(tabOrder(6), (QStringList{"Text2", "Text3", "Text4", "Label5", "Label7", "Text1"}));
    for (auto *command : form->findChildren<CommandLabel *>())
        QCOMPARE(command->focusPolicy(), Qt::TabFocus);

    // No length limit: far beyond QLineEdit's default of 32,767.
    const QString longText(40000, QLatin1Char('7'));
    type(form, "Text3", longText);
    QCOMPARE(text(form, "Text3").size(), longText.size());
}

// The fourth field has no separator after it, so an empty e-mail leaves the line ending in the
// third "|". Spaces count as content: " " satisfies a required box and is written untrimmed.
void TestForm4::add_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("line");
    QTest::newRow("all four") << QStringList{"Анна", "Петрова", "7333", "anna@example.ru"}
                              << "Анна|Петрова|7333|anna@example.ru";
    QTest::newRow("no e-mail ends in |") << QStringList{"Анна", "Петрова", "7333", ""} << "Анна|Петрова|7333|";
    QTest::newRow("a first name of one space") << QStringList{" ", "Петрова", "7333", ""} << " |Петрова|7333|";
    QTest::newRow("spaces kept") << QStringList{" Иван ", " Сидоров", "+7 900 ", " e "}
                                 << " Иван | Сидоров|+7 900 | e ";
}

void TestForm4::add()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, line);
    const QByteArray before = cp1251(QStringLiteral("Ольга|Смирнова|8-800|\r\n"));
    QVERIFY(WriteBytes(m_file, before));
    Form4 *form = open();
    QVERIFY(form);
    fill(form, texts);
    // Focus is moved away from Text1 first, so that finding it there after the click shows that
    // adding put it back.
    form->findChild<QLineEdit *>(QStringLiteral("Text4"))->setFocus();
    click(form, Form4Names::Add);
    // Comparing the whole file checks two things at once: the old record is untouched, and the new
    // line is appended with a CRLF ending.
    QCOMPARE(ReadBytes(m_file), before + cp1251(line) + "\r\n");
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Information);
    QCOMPARE(m_boxes->records[0].title, AddedTitle);
    QCOMPARE(m_boxes->records[0].text, AddedText);
    QCOMPARE(boxTexts(form), QStringList({"", "", "", ""}));
    QVERIFY(form->isVisible());
    // Asks the form for its own focus widget, which works even if the window is not active.
    QCOMPARE(form->focusWidget(), form->findChild<QLineEdit *>(QStringLiteral("Text1")));
    QVERIFY(!m_dialogs->addressBookWindow());
}

void TestForm4::requiredBoxEmpty_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("Text1") << QStringList{"", "Петрова", "7333", "a@b"};
    QTest::newRow("Text2") << QStringList{"Анна", "", "7333", "a@b"};
    // The e-mail is empty here too, yet a single message is expected. An empty e-mail alone is
    // accepted, as the rows of add_data() show.
    QTest::newRow("Text3") << QStringList{"Анна", "Петрова", "", ""};
    QTest::newRow("all") << QStringList{"", "", "", ""};
}

void TestForm4::requiredBoxEmpty()
{
    QFETCH(QStringList, texts);
    const QByteArray before = cp1251(QStringLiteral("Ольга|Смирнова|8-800|\r\n"));
    QVERIFY(WriteBytes(m_file, before));
    Form4 *form = open();
    QVERIFY(form);
    fill(form, texts);
    click(form, Form4Names::Add);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QCOMPARE(m_boxes->records[0].title, FillTitle);
    QCOMPARE(m_boxes->records[0].text, FillText);
    QCOMPARE(ReadBytes(m_file), before);
    // A refused add must leave the typed texts in place so the user can complete them.
    QCOMPARE(boxTexts(form), texts);
}

void TestForm4::addWithNoFileCreatesItWithoutNotice()
{
    Form4 *form = open();
    QVERIFY(form);
    fill(form, {"Анна", "Петрова", "7333", ""});
    click(form, Form4Names::Add);
    // The bytes are spelled out instead of going through cp1251(), so the encoding is checked
    // independently of that helper: C0 ED ED E0 is "Анна".
    QCOMPARE(ReadBytes(m_file), QByteArray("\xC0\xED\xED\xE0|\xCF\xE5\xF2\xF0\xEE\xE2\xE0|7333|\r\n"));
    QCOMPARE(m_boxes->titles(), QStringList({AddedTitle}));
}

// These texts would break the line format: "|" separates fields, a line break ends a record, and
// the Japanese characters have no Windows-1251 code. The second column is the caption the message
// must quote.
void TestForm4::fieldTheFileCannotHold_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("caption");
    QTest::newRow("| in Text1") << QStringList{"a|b", "Петрова", "7333", ""} << "Имя";
    QTest::newRow("| in Text2") << QStringList{"Анна", "|", "7333", ""} << "Фамилия";
    QTest::newRow("| in Text4") << QStringList{"Анна", "Петрова", "7333", "x|y"} << "E-mail адрес";
    QTest::newRow("line break in Text3") << QStringList{"Анна", "Петрова", "73\n33", ""} << "Сотовый телефон";
    QTest::newRow("not in Windows-1251") << QStringList{"Анна", "日本", "7333", ""} << "Фамилия";
}

void TestForm4::fieldTheFileCannotHold()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, caption);
    const QByteArray before = cp1251(QStringLiteral("Ольга|Смирнова|8-800|\r\n"));
    QVERIFY(WriteBytes(m_file, before));
    Form4 *form = open();
    QVERIFY(form);
    fill(form, texts);
    // The baseline is read back from the boxes, not taken from texts, so the later check still
    // holds if a box stores a typed text, such as the one with a line break, in another form.
    const QStringList typed = boxTexts(form);
    click(form, Form4Names::Add);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QCOMPARE(m_boxes->records[0].title, FillTitle);
    QVERIFY2(m_boxes->records[0].text.contains(QStringLiteral("«%1»").arg(caption)),
             qPrintable(m_boxes->records[0].text));
    QCOMPARE(ReadBytes(m_file), before);
    QCOMPARE(boxTexts(form), typed);
}

void TestForm4::failedAddKeepsFileAndBoxes()
{
#ifndef Q_OS_UNIX
    QSKIP("the fault is a Unix file-size limit");
#endif
    const QByteArray before = cp1251(QStringLiteral("Ольга|Смирнова|8-800|\r\n"));
    QVERIFY(WriteBytes(m_file, before));
    // The address book is opened before the add, so the test can also see whether an open grid
    // follows the file.
    m_dialogs->openAddressBook();
    Form3 *book = m_dialogs->addressBookWindow();
    QVERIFY(book);
    Form4 *form = open();
    QVERIFY(form);
    const QStringList texts{"Анна", "Петрова", "7333", "anna@example.ru"};
    fill(form, texts);
    {
        // The limit equals the current file size, so appending even one byte fails. It applies
        // only within this block, and the second click below needs it gone.
        FileSizeLimit limit(before.size());  // the file may not grow
        QVERIFY(limit.active());
        click(form, Form4Names::Add);
    }
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QVERIFY(m_boxes->records[0].text != AddedText);
    QVERIFY2(m_boxes->records[0].text.contains(QDir::toNativeSeparators(m_file)), qPrintable(m_boxes->records[0].text));
    QCOMPARE(ReadBytes(m_file), before);
    QCOMPARE(boxTexts(form), texts);
    QVERIFY(form->isVisible());
    QCOMPARE(gridNumbersAndNames(book), QStringList({"1 Ольга", " "}));  // nothing to show

    // The boxes are not refilled, so success here also proves that the failed attempt kept them.
    // The open grid then gains "2 Анна" without being reopened.
    click(form, Form4Names::Add);  // room again: the same texts go in
    QCOMPARE(ReadBytes(m_file), before + cp1251(QStringLiteral("Анна|Петрова|7333|anna@example.ru\r\n")));
    QCOMPARE(gridNumbersAndNames(book), QStringList({"1 Ольга", "2 Анна", " "}));
}

void TestForm4::twoAddsThenCloseShowBothInTheAddressBook_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("закрыть форму") << false;
    QTest::newRow("the title bar's close box") << true;
}

void TestForm4::twoAddsThenCloseShowBothInTheAddressBook()
{
    QFETCH(bool, closeBox);
    QVERIFY(WriteBytes(m_file, cp1251(QStringLiteral("Ольга|Смирнова|8-800|\r\n"))));
    Form4 *form = open();
    QVERIFY(form);
    // A QPointer turns null when the form is deleted, so it can be tested safely after closing,
    // unlike the raw pointer.
    QPointer<Form4> alive(form);
    fill(form, {"Анна", "Петрова", "7333", ""});
    click(form, Form4Names::Add);
    fill(form, {"Юрий", "Новиков", "555", "y@example.ru"});
    click(form, Form4Names::Add);
    fill(form, {"не", "добавлен", "000", ""});  // typed and not added: lost on close
    if (closeBox)
        QVERIFY(form->close());
    else
        click(form, Form4Names::Close);
    // Deletion may happen only once events are processed, hence the retrying check.
    QTRY_VERIFY(!alive);
    Form3 *book = m_dialogs->addressBookWindow();
    QVERIFY(book);
    QVERIFY(QTest::qWaitForWindowExposed(book));
    // The third set of texts must not appear: the file's one record plus two adds gives rows 1 to
    // 3, then the blank row.
    QCOMPARE(gridNumbersAndNames(book), QStringList({"1 Ольга", "2 Анна", "3 Юрий", " "}));
    QCOMPARE(m_boxes->titles(), QStringList({AddedTitle, AddedTitle}));
}

void TestForm4::openingAgainKeepsTheBoxes()
{
    Form4 *form = open();
    QVERIFY(form);
    fill(form, {"Анна", "", "7", ""});
    // Compares pointers: a second open must reuse the existing window, not build another one with
    // empty boxes.
    QCOMPARE(open(), form);
    QCOMPARE(boxTexts(form), QStringList({"Анна", "", "7", ""}));
}

void TestForm4::programEndOpensNoAddressBook()
{
    Form4 *form = open();
    QVERIFY(form);
    QPointer<Form4> alive(form);
    fill(form, {"Анна", "Петрова", "7333", ""});
    m_dialogs->destroyAll();
    // Checked without waiting, unlike after a normal close: destroyAll() must have deleted the
    // form by the time it returns.
    QVERIFY(!alive);
    QVERIFY(!m_dialogs->addressBookWindow());
    // Searches the application's top-level windows as well, in case an address book exists that
    // m_dialogs does not report.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<Form3 *>(w), "an address-book window was opened");
    QVERIFY(!QFileInfo::exists(m_file));  // nothing added, no load run
    QCOMPARE(m_boxes->records.size(), 0);
}

// An empty "added" means the file must stay as it was and no message may appear. Each row either
// adds or closes, never both.
void TestForm4::keyboardOnly_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("added");  // the line appended, if any
    QTest::addColumn<bool>("closed");    // and the address book opened
    QTest::newRow("Enter on добавить абонента") << "Label5" << int(Qt::Key_Return) << "Анна|Петрова|7333|" << false;
    QTest::newRow("Space on добавить абонента") << "Label5" << int(Qt::Key_Space) << "Анна|Петрова|7333|" << false;
    QTest::newRow("Space on закрыть форму") << "Label7" << int(Qt::Key_Space) << QString() << true;
    QTest::newRow("Esc in a box") << "Text3" << int(Qt::Key_Escape) << QString() << true;
}

void TestForm4::keyboardOnly()
{
    QFETCH(QString, command);
    QFETCH(int, key);
    QFETCH(QString, added);
    QFETCH(bool, closed);
    const QByteArray before = cp1251(QStringLiteral("Ольга|Смирнова|8-800|\r\n"));
    QVERIFY(WriteBytes(m_file, before));
    Form4 *form = open();
    QVERIFY(form);
    QPointer<Form4> alive(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTRY_VERIFY(QApplication::focusWidget());
    fill(form, {"Анна", "Петрова", "7333", ""});
    // Focus must reach the target by Tab alone; the key is then sent to whichever widget holds it.
    QVERIFY(tabTo(qPrintable(command)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    QCOMPARE(ReadBytes(m_file), added.isEmpty() ? before : before + cp1251(added) + "\r\n");
    QCOMPARE(m_boxes->titles(), added.isEmpty() ? QStringList() : QStringList{AddedTitle});
    if (closed) {
        // Either outcome counts as closed, since the form may be hidden before it is deleted.
        QTRY_VERIFY(!alive || !alive->isVisible());
        QVERIFY(m_dialogs->addressBookWindow());
    } else {
        // The null check comes first, so a form that was wrongly deleted fails the test instead of
        // crashing it.
        QVERIFY(alive && alive->isVisible());
        QCOMPARE(boxTexts(form), QStringList({"", "", "", ""}));
        QVERIFY(!m_dialogs->addressBookWindow());
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestForm4)
#include "tst_form4.moc"
