// The import preview and the export through the real windows, driven
// offscreen: the preview of a phone's vCard and a web mail CSV, the column
// mapping, duplicates, the entry limit, an open address-book window that
// follows the import, the keyboard, and the file dialogs.

#include "addressbook/addressbookmodel.h"
#include "addressbook/form3.h"
#include "contacts/contactfixtures.h"
#include "contacts/contactimportwindow.h"
#include "contacts/importmodel.h"
#include "support/dialogtestkit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

using namespace telvoro;
using namespace testkit;

namespace {

// Puts a contact file into a temporary folder, hands it to m_dialogs as the main window would, and
// judges the outcome from outside: widgets found by object name, cells of the preview's model,
// recorded message boxes and the raw bytes of the book in m_file. Most tests start with preview(),
// which returns the open window once the file has been read. After a change of mapping or encoding
// the file is read again in the background, so waitForReread() has to come before the next look at
// the model. Boxes add up in m_boxes->records within a test, so a check of its size counts all
// that were shown so far.
constexpr auto AddCommand = ContactImportWindowNames::Add;            // "Добавить"
constexpr auto TickNoneCommand = ContactImportWindowNames::TickNone;  // "снять отметки"
constexpr auto Form3SaveCommand = "Label8";                           // Form3: "сохранить"

// Reads one column from top to bottom as text. A cell without data becomes an empty string, so a
// missing value and an empty one compare equal; a model with no rows gives an empty list.
QStringList Column(const QAbstractItemModel *model, int column, int role = Qt::DisplayRole)
{
    QStringList cells;
    for (int row = 0; row < model->rowCount(); ++row)
        cells << model->index(row, column).data(role).toString();
    return cells;
}

// The tick is held under the check-state role and not as text, so Column() with its default role
// can't show it. Anything other than Qt::Checked counts as not ticked.
QList<bool> Ticks(const QAbstractItemModel *model)
{
    QList<bool> ticks;
    for (int row = 0; row < model->rowCount(); ++row)
        ticks << (model->index(row, ImportModel::TickColumn).data(Qt::CheckStateRole).value<Qt::CheckState>()
                  == Qt::Checked);
    return ticks;
}

// A label that isn't found gives its name in angle brackets instead of a null dereference, so the
// failed comparison says which one was sought.
QString LabelText(QWidget *window, const char *name)
{
    auto *label = window->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

}  // namespace

// Qt Test runs the private slots as tests, apart from init, cleanup and the _data functions that
// fill the rows for the test of the same name. Helpers therefore stay out of that section, or they
// would be run as tests too.
class TestContactImport : public QObject, public DialogFixture
{
    Q_OBJECT

private:
    QString fixture(const QString &name) { return CopyFixture(m_dir->path(), name); }

    // The file is read on a worker; the preview opens when it is done.
    void importAndWait(const QString &path)
    {
        // importFrom returns before the file is read, so the wait keeps events turning until
        // reading ends, for at most 10 seconds. A QVERIFY that fails in here leaves only this
        // helper and not the calling test, which is why callers go on to check the window
        // themselves.
        m_dialogs->importFrom(path);
        QVERIFY(QTest::qWaitFor([this] { return !m_dialogs->importReading(); }, 10000));
    }

    // A CSV read again after a change of encoding or mapping.
    static bool waitForReread(ContactImportWindow *window)
    {
        // The window stays open during a second read, so its count label is the sign to watch.
        // This works only because the label already shows the reading text when the combo box's
        // setter returns, which mapping() checks; otherwise the wait would end at once on the old
        // list.
        return QTest::qWaitFor(
            [window] { return LabelText(window, ContactImportWindowNames::Count) != u"Файл читается…"_qs; }, 10000);
    }

    // Returns null when the import opened no window, so each caller verifies the pointer before
    // use.
    ContactImportWindow *preview(const QString &file)
    {
        importAndWait(fixture(file));
        ContactImportWindow *window = m_dialogs->importWindow();
        // Only with TELVORO_SCREENSHOTS set, which names the folder for the pictures. It moves the
        // table's current row, so a test must not count on which row is current after preview().
        if (window && qEnvironmentVariableIsSet("TELVORO_SCREENSHOTS")) {
            // The last row current, so that its remark shows in full.
            auto *table = window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts));
            table->setCurrentIndex(table->model()->index(table->model()->rowCount() - 1, 1));
            // Gives the window time to lay out and paint the changed remark before it is grabbed.
            QTest::qWait(200);
            window->grab().save(QDir(qEnvironmentVariable("TELVORO_SCREENSHOTS")).filePath(file + u".png"_qs));
        }
        return window;
    }

private slots:
    // Called by Qt Test before each test function and again before each data row; the checks for
    // exactly one recorded box, or for no book file, rely on that fresh start.
    void init() { setUpFixture(AddressBookFileName); }
    void cleanup() { tearDownFixture(); }

    void phoneVCard();
    void webMailCsv();
    void mapping();
    void encodingChoice();
    void duplicatesOfTheBook();
    void limit();
    void openAddressBookFollows();
    void keyboardAndNames();
    void badFiles_data();
    void badFiles();
    void fileDialogs();
    void fileDialogClosesFirst_data();
    void fileDialogClosesFirst();
    void exportFiles_data();
    void exportFiles();
};

// The plain path from end to end with nothing unusual in the file: all rows ticked, one box, five
// stored lines, the window gone.
void TestContactImport::phoneVCard()
{
    ContactImportWindow *window = preview(u"phone-5.vcf"_qs);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    const QAbstractItemModel *model =
        window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts))->model();
    QCOMPARE(Column(model, ImportModel::LastNameColumn),
             (QStringList{u"Смирнова"_qs, u"Кузнецов"_qs, u"Попова"_qs, u"Васильев"_qs, u"Новикова"_qs}));
    // A second given name stays in the first-name column, as in "Дмитрий Андреевич"; it gets no
    // column or remark of its own.
    QCOMPARE(Column(model, ImportModel::FirstNameColumn),
             (QStringList{u"Ольга"_qs, u"Дмитрий Андреевич"_qs, u"Ксения"_qs, u"Артём"_qs, u"Екатерина"_qs}));
    QCOMPARE(Ticks(model), (QList<bool>{true, true, true, true, true}));
    QCOMPARE(LabelText(window, ContactImportWindowNames::Count), u"будет добавлено 5, пропущено 0"_qs);
    // CSV's controls are not there for a vCard.
    QVERIFY(!window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::FirstName))->isVisible());

    click(window, AddCommand);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Information);
    QCOMPARE(m_boxes->records[0].text, u"В адресную книгу добавлено контактов: 5."_qs);
    // A stored line is first name, last name, phone and e-mail, parted by bars and ended by CR LF,
    // in Windows-1251. The phone keeps the punctuation of the file, and a contact without an
    // e-mail still has the bar before the empty field.
    QCOMPARE(ReadBytes(m_file),
             cp1251(u"Ольга|Смирнова|+7 (912) 345-67-89|olga.smirnova@example.test\r\n"
                    u"Дмитрий Андреевич|Кузнецов|8 903 111-22-33|\r\n"
                    u"Ксения|Попова|+7 921 000 11 22|k.popova@example.test\r\n"
                    u"Артём|Васильев|+7-916-555-44-33|\r\n"
                    u"Екатерина|Новикова|+7 (999) 123 45 67|katya@example.test\r\n"_qs));
    // The window goes away some turns of the event loop after the click, so this polls instead of
    // checking once.
    QTRY_VERIFY(!m_dialogs->importWindow());
}

// Follows a CSV whose columns are matched from its header, with one row that repeats a phone and
// one whose text can't be stored as it stands.
void TestContactImport::webMailCsv()
{
    ContactImportWindow *window = preview(u"webmail-5.csv"_qs);
    QVERIFY(window);
    const QAbstractItemModel *model =
        window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts))->model();
    // An entry joins a column's number and its header. Entry 0 is "(нет)", so the tests pick
    // columns by this text and not by a bare index.
    QCOMPARE(window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::FirstName))->currentText(),
             u"2: Given Name"_qs);
    QCOMPARE(window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::LastName))->currentText(),
             u"4: Family Name"_qs);
    QCOMPARE(window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::MobilePhone))->currentText(),
             u"33: Phone 1 - Value"_qs);
    QCOMPARE(window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::Email))->currentText(),
             u"31: E-mail 1 - Value"_qs);
    QCOMPARE(window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::Encoding))->currentText(),
             u"UTF-8"_qs);
    // The same phone once brackets, spaces and dashes are gone: flagged and
    // unticked. A "|" is shown with why and its proposed fix.
    const QStringList remarks = Column(model, ImportModel::RemarkColumn);
    QCOMPARE(remarks[3], u"уже есть в этом файле (строка 2)"_qs);
    QVERIFY2(remarks[4].contains(u"«Фамилия» содержит символ «|»"_qs), qPrintable(remarks[4]));
    // The bar parts the fields of a stored line, so a name that holds one would shift the fields
    // after it. The cell already shows the proposal, with a slash in place of the bar.
    QCOMPARE(model->index(4, ImportModel::LastNameColumn).data().toString(), u"Волкова / Дом"_qs);
    // Only the duplicate at index 3 loses its tick. The row with the proposed fix stays ticked,
    // hence 4 to add and 1 skipped out of 5.
    QCOMPARE(Ticks(model), (QList<bool>{true, true, true, false, true}));
    QCOMPARE(LabelText(window, ContactImportWindowNames::Count), u"будет добавлено 4, пропущено 1"_qs);
    // Rows with remarks: the line for the current one's shows under the table.
    auto *remark = window->findChild<QLabel *>(QLatin1String(ContactImportWindowNames::Remark));
    QVERIFY(remark->isVisible());
    // The table's bottom edge lies above the label's top, so the remark covers no rows.
    QVERIFY(window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts))->geometry().bottom()
            < remark->y());

    // The user's own fix of the proposal is what is stored.
    QVERIFY(
        const_cast<QAbstractItemModel *>(model)->setData(model->index(4, ImportModel::LastNameColumn), u"Волкова"_qs));
    click(window, AddCommand);
    // Four lines for five rows: the unticked duplicate is left out, and the last name is the
    // edited "Волкова" and not the proposal "Волкова / Дом".
    QCOMPARE(ReadBytes(m_file),
             cp1251(u"Ирина|Соколова|+7 926 111-11-11|irina@example.test\r\n"
                    u"Павел|Морозов|+7 926 222-22-22|\r\n"
                    u"Анна|Лебедева|+7 926 333-33-33|anna.l@example.test\r\n"
                    u"Мария|Волкова|+7 926 555-55-55|\r\n"_qs));
}

// Changes the column behind a field while the preview is open; each change starts a new read of
// the file.
void TestContactImport::mapping()
{
    ContactImportWindow *window = preview(u"webmail-5.csv"_qs);
    QVERIFY(window);
    const QAbstractItemModel *model =
        window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts))->model();
    auto *phone = window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::MobilePhone));
    // findText gives -1 for a text that isn't there, which would clear the box, so the number and
    // header must match the fixture exactly.
    phone->setCurrentIndex(phone->findText(u"35: Phone 2 - Value"_qs));
    // Checked with no turn of the event loop in between: the label has to change inside
    // setCurrentIndex itself, as waitForReread() depends on it.
    QCOMPARE(LabelText(window, ContactImportWindowNames::Count), u"Файл читается…"_qs);
    // Nothing is added from the list of the mapping before.
    click(window, AddCommand);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].text, u"Файл ещё читается. Когда список обновится, нажмите «Добавить» снова."_qs);
    QVERIFY(waitForReread(window));
    // Only the second contact has a second phone. The others become empty instead of keeping the
    // number of the earlier mapping.
    QCOMPARE(Column(model, ImportModel::MobilePhoneColumn),
             (QStringList{QString(), u"+7 495 222-22-22"_qs, QString(), QString(), QString()}));
    QCOMPARE(Column(model, ImportModel::RemarkColumn)[0], u"нет номера телефона"_qs);
    auto *first = window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::FirstName));
    first->setCurrentIndex(first->findText(u"1: Name"_qs));
    QVERIFY(waitForReread(window));
    QCOMPARE(model->index(0, ImportModel::FirstNameColumn).data().toString(), u"Ирина Соколова"_qs);
    first->setCurrentIndex(0);  // "(нет)"
    QVERIFY(waitForReread(window));
    // With no column chosen the field is empty; the name from the mapping before must not linger.
    QCOMPARE(model->index(0, ImportModel::FirstNameColumn).data().toString(), QString());
    // Covers the early click on Add as well: neither it nor the changes of mapping wrote a book.
    QVERIFY(!QFile::exists(m_file));
}

// The encoding is found without help at first, then set wrongly and back, to show that a bad
// choice can be undone in the same window.
void TestContactImport::encodingChoice()
{
    ContactImportWindow *window = preview(u"mailprog-ru.csv"_qs);
    QVERIFY(window);
    // Fetched once and used after each new read, here and in mapping(), so the window must refill
    // this model and not give the table another one.
    const QAbstractItemModel *model =
        window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts))->model();
    auto *encoding = window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::Encoding));
    QCOMPARE(encoding->currentText(), u"Windows-1251"_qs);
    QCOMPARE(model->index(0, ImportModel::FirstNameColumn).data().toString(), u"Пётр"_qs);
    // Read as UTF-8 the header is not recognised and the text is undecodable.
    encoding->setCurrentIndex(encoding->findText(u"UTF-8"_qs));
    QVERIFY(waitForReread(window));
    QVERIFY2(LabelText(window, ContactImportWindowNames::Warnings).contains(u"не являются текстом UTF-8"_qs),
             qPrintable(LabelText(window, ContactImportWindowNames::Warnings)));
    // Text that can't be decoded leaves no rows, and the reason stands in the window's warning
    // label. The window stays open, unlike a first read that fails, which badFiles() covers.
    QCOMPARE(model->rowCount(), 0);
    encoding->setCurrentIndex(encoding->findText(u"Windows-1251"_qs));
    QVERIFY(waitForReread(window));
    QCOMPARE(model->index(0, ImportModel::FirstNameColumn).data().toString(), u"Пётр"_qs);
    // The warning belongs to the last read only, so a good read empties the label.
    QCOMPARE(LabelText(window, ContactImportWindowNames::Warnings), QString());
}

// The match goes by phone alone, since the names in the book differ from those in the file.
// Without spaces, brackets and dashes, "+7912 345 6789" and "+7 (912) 345-67-89" are both
// +79123456789.
void TestContactImport::duplicatesOfTheBook()
{
    // Written before the preview opens, since the first list is already compared with the book.
    // The remarks count its entries from 1.
    QVERIFY(WriteBytes(m_file, cp1251(u"Оля|С.|+7912 345 6789|\r\nКто-то|Ещё|8 903 111-22-33|\r\n"_qs)));
    ContactImportWindow *window = preview(u"phone-5.vcf"_qs);
    QVERIFY(window);
    const QAbstractItemModel *model =
        window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts))->model();
    QCOMPARE(Column(model, ImportModel::RemarkColumn).mid(0, 3),
             (QStringList{u"уже есть в адресной книге (запись 1)"_qs, u"уже есть в адресной книге (запись 2)"_qs,
                          QString()}));
    QCOMPARE(Ticks(model), (QList<bool>{false, false, true, true, true}));
    QCOMPARE(LabelText(window, ContactImportWindowNames::Count), u"будет добавлено 3, пропущено 2"_qs);
}

// An import that doesn't fit is refused as a whole, and the window stays open so that the user can
// untick rows and try again.
void TestContactImport::limit()
{
    QByteArray book;
    // Leaves room for exactly two: the limit is 32766, so 32764 entries are written. Each has its
    // own number as its phone, so none repeats another.
    for (int i = 0; i < MaxAddressBookEntries - 2; ++i)
        book += "a|b|" + QByteArray::number(i) + "|\r\n";
    QVERIFY(WriteBytes(m_file, book));
    ContactImportWindow *window = preview(u"phone-5.vcf"_qs);
    QVERIFY(window);
    QVERIFY2(LabelText(window, ContactImportWindowNames::Count).contains(u"поместится ещё 2"_qs),
             qPrintable(LabelText(window, ContactImportWindowNames::Count)));
    click(window, AddCommand);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    // The numbers follow from each other: 5 ticked with room for 2 means that 3 have to be
    // unticked.
    QCOMPARE(m_boxes->records[0].text,
             u"В адресной книге 32764 записей, поместится ещё 2 (всего не больше 32766), а отмечено 5.\r\n"
             u"Снимите отметку с 3 контактов. Ничего не добавлено."_qs);
    // Not even the two that would fit are added; the book is the same byte for byte.
    QCOMPARE(ReadBytes(m_file), book);

    // Unticked with the keyboard: Space on the first three rows.
    auto *table = window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts));
    table->setFocus();
    for (int row = 0; row < 3; ++row) {
        // The current cell is a name and not the tick itself, so this also shows that Space works
        // from another column of the row.
        table->setCurrentIndex(table->model()->index(row, ImportModel::LastNameColumn));
        QTest::keyClick(table, Qt::Key_Space);
    }
    QCOMPARE(Ticks(table->model()), (QList<bool>{false, false, false, true, true}));
    QCOMPARE(LabelText(window, ContactImportWindowNames::Count), u"будет добавлено 2, пропущено 3"_qs);
    click(window, AddCommand);
    QCOMPARE(m_boxes->records.last().icon, MessageIcon::Information);
    // New lines go after the old bytes, which stay untouched, and fill the book to its limit of
    // 32766.
    QCOMPARE(ReadBytes(m_file),
             book
                 + cp1251(u"Артём|Васильев|+7-916-555-44-33|\r\n"
                          u"Екатерина|Новикова|+7 (999) 123 45 67|katya@example.test\r\n"_qs));
}

// The book's window is opened first, with one entry loaded, so the added contacts can reach its
// model only by an update while it is open.
void TestContactImport::openAddressBookFollows()
{
    QVERIFY(WriteBytes(m_file, cp1251(u"Анна|Петрова|7333|\r\n"_qs)));
    m_dialogs->openAddressBook();
    Form3 *form3 = m_dialogs->addressBookWindow();
    QVERIFY(form3);
    ContactImportWindow *window = preview(u"phone-5.vcf"_qs);
    QVERIFY(window);
    click(window, TickNoneCommand);
    auto *model = window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts))->model();
    // Rows 2 and 4 are "Попова" and "Новикова". Leaving a gap between them shows that the ticks
    // decide what is added, and not the position in the list.
    model->setData(model->index(2, ImportModel::TickColumn), Qt::Checked, Qt::CheckStateRole);
    model->setData(model->index(4, ImportModel::TickColumn), Qt::Checked, Qt::CheckStateRole);
    click(window, AddCommand);
    // One entry from before and two added, which follow it in the order of the file.
    QCOMPARE(form3->model()->entryCount(), 3);
    QCOMPARE(form3->model()->textAt(1, AddressBookModel::LastNameColumn), u"Попова"_qs);
    QCOMPARE(form3->model()->textAt(2, AddressBookModel::LastNameColumn), u"Новикова"_qs);
    // Its save is not taken for a change by someone else, and keeps them.
    const QByteArray after = ReadBytes(m_file);
    click(form3, Form3SaveCommand);
    QCOMPARE(m_boxes->records.last().title, u"Сохранение данных"_qs);
    QCOMPARE(ReadBytes(m_file), after);
}

// Goes through the preview without a mouse: first focus, tab order, captions, editing a cell and
// closing.
void TestContactImport::keyboardAndNames()
{
    ContactImportWindow *window = preview(u"webmail-5.csv"_qs);
    QVERIFY(window);
    window->activateWindow();
    // Focus is settled only once the window is active, and activation comes later than the call
    // that asks for it.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(QApplication::focusWidget(),
             window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts)));
    QCOMPARE(
        tabOrder(5),
        (QStringList{QLatin1String(ContactImportWindowNames::Add), QLatin1String(ContactImportWindowNames::TickAll),
                     QLatin1String(ContactImportWindowNames::TickNone), QLatin1String(ContactImportWindowNames::Close),
                     QLatin1String(ContactImportWindowNames::Encoding)}));
    // Goes on from where the first five stops ended and finishes at the table, where the focus
    // began: ten stops make the full circle.
    QCOMPARE(tabOrder(5),
             (QStringList{
                 QLatin1String(ContactImportWindowNames::FirstName), QLatin1String(ContactImportWindowNames::LastName),
                 QLatin1String(ContactImportWindowNames::MobilePhone), QLatin1String(ContactImportWindowNames::Email),
                 QLatin1String(ContactImportWindowNames::Contacts)}));
    // Screen readers name each box by its caption.
    for (const char *name : {ContactImportWindowNames::EncodingCaption, ContactImportWindowNames::FirstNameCaption,
                             ContactImportWindowNames::LastNameCaption, ContactImportWindowNames::MobilePhoneCaption,
                             ContactImportWindowNames::EmailCaption}) {
        auto *caption = window->findChild<QLabel *>(QLatin1String(name));
        // The buddy is what ties a caption to its box. The name is passed as the message, so a
        // failure tells which caption lacks one.
        QVERIFY2(caption && caption->buddy(), name);
    }
    QCOMPARE(window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts))->accessibleName(),
             u"Контакты из файла"_qs);
    QVERIFY(clippedTexts(window).isEmpty());

    // One copy: a second import brings the open one to the front.
    m_dialogs->importFrom(fixture(u"phone-5.vcf"_qs));
    QCOMPARE(m_dialogs->importWindow(), window);
    // This box shows only for a CSV, so its being visible means that the open preview still holds
    // the web mail file and the vCard did not replace it.
    QCOMPARE(window->findChild<QComboBox *>(QLatin1String(ContactImportWindowNames::FirstName))->isVisible(), true);

    // F2 edits a cell; Esc then leaves the edit, not the window.
    auto *table = window->findChild<QTableView *>(QLatin1String(ContactImportWindowNames::Contacts));
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, ImportModel::FirstNameColumn));
    QTest::keyClick(table, Qt::Key_F2);
    // The cell's editor takes the focus when it opens, which is how the test gets hold of it.
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != table);
    QTest::keyClicks(editor, QStringLiteral("Ira"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QCOMPARE(table->model()->index(0, ImportModel::FirstNameColumn).data().toString(), u"Ирина"_qs);
    // Typed and confirmed with Enter, the edit is what would be stored.
    QTest::keyClick(table, Qt::Key_F2);
    // Asked for again, because the first editor was closed by Esc and its pointer must not be used
    // any more.
    editor = QApplication::focusWidget();
    QVERIFY(editor && editor != table);
    // Selects the old name so that the typed text replaces it and isn't added to it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Ira"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits on its next turn.
    QTRY_COMPARE(table->model()->index(0, ImportModel::FirstNameColumn).data().toString(), u"Ira"_qs);
    QCOMPARE(table->model()->index(0, ImportModel::RemarkColumn).data().toString(), u"изменено вручную"_qs);

    // Esc closes it, adding nothing.
    QTest::keyClick(table, Qt::Key_Escape);
    // A closed window may be gone or merely hidden; either one counts as closed.
    QTRY_VERIFY(!m_dialogs->importWindow() || !m_dialogs->importWindow()->isVisible());
    QVERIFY(!QFile::exists(m_file));
}

// The messages are fragments looked for within the box's text, so the wording around them may
// change freely.
void TestContactImport::badFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("broken UTF-8") << "broken-utf8.csv" << u"есть байты, которые не являются текстом UTF-8"_qs;
    QTest::newRow("quote never closed") << "unterminated.csv" << u"не закрыта до его конца"_qs;
    QTest::newRow("missing") << "no-such-file.vcf" << u"не найден"_qs;
}

void TestContactImport::badFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    // There is no fixture to copy for the missing file, so its path is only put together and
    // nothing is created there.
    const QString path = file.startsWith(u"no-such"_qs) ? m_dir->filePath(file) : fixture(file);
    importAndWait(path);
    // When the first read fails, no preview opens; the one critical box is all that the user gets.
    QVERIFY(!m_dialogs->importWindow());
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QCOMPARE(m_boxes->records[0].title, u"Импорт контактов"_qs);
    QVERIFY2(m_boxes->records[0].text.contains(message), qPrintable(m_boxes->records[0].text));
    QVERIFY(!QFile::exists(m_file));
}

void TestContactImport::fileDialogs()
{
    const QString path = fixture(u"v40.vcf"_qs);
    m_dialogs->openImport();
    QFileDialog *dialog = m_dialogs->fileDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), u"ImportFileDialog"_qs);
    QCOMPARE(dialog->nameFilters().first(), u"Контакты (*.vcf *.csv *.txt)"_qs);
    // Modal to the main window only, through open(): no loop of its own.
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    // One at a time.
    m_dialogs->openExport();
    // Asking for an export while the import's dialog is up must leave that dialog in place, and
    // not put a second one over it.
    QCOMPARE(m_dialogs->fileDialog(), dialog);
    // Stands in for the user's choice. The signal alone doesn't close the dialog, so close()
    // follows.
    emit dialog->fileSelected(path);
    dialog->close();
    QTRY_VERIFY(m_dialogs->importWindow());
    m_dialogs->importWindow()->close();
    QTRY_VERIFY(!m_dialogs->importWindow() || !m_dialogs->importWindow()->isVisible());

    m_dialogs->openExport();
    // The old pointer is only compared here and not followed, since the closed dialog may already
    // have been freed.
    QTRY_VERIFY(m_dialogs->fileDialog() && m_dialogs->fileDialog() != dialog);
    QCOMPARE(m_dialogs->fileDialog()->objectName(), u"ExportFileDialog"_qs);
    QCOMPARE(m_dialogs->fileDialog()->nameFilters(),
             (QStringList{u"Карточки vCard (*.vcf)"_qs, u"Таблица CSV (*.csv)"_qs}));
    QCOMPARE(m_dialogs->fileDialog()->acceptMode(), QFileDialog::AcceptSave);
}

// The error column tells which icon the single box must have: critical for the file that holds no
// contacts, information for the other two.
void TestContactImport::fileDialogClosesFirst_data()
{
    QTest::addColumn<bool>("exporting");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("error");
    QTest::newRow("export") << true << "x.vcf" << false;
    QTest::newRow("import") << false << "phone-5.vcf" << false;
    QTest::newRow("import of a file that is no contact file") << false << "photo.vcf" << true;
}

// The steps of a user who types a name and presses Enter, then Enter again
// for the box's OK: the file dialog is gone before the file is written and
// the box is shown, so the second Enter cannot land in it. Were it still up,
// that Enter would accept it a second time (and, for an export, ask whether
// to replace the file) inside the first accept, whose dialog the box's loop
// then frees: run under ASan, that is a use after free.
void TestContactImport::fileDialogClosesFirst()
{
    QFETCH(bool, exporting);
    QFETCH(QString, name);
    QFETCH(bool, error);
    QVERIFY(WriteBytes(m_file, cp1251(u"Анна|Петрова|7333|\r\n"_qs)));
    const QString path = m_dir->filePath(name);
    // The length is given because the bytes contain nulls, at which a plain C string would end: 8
    // bytes of PNG signature, 4 of chunk length and 4 of chunk name make 16.
    if (!exporting && error)
        QVERIFY(WriteBytes(path, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    else if (!exporting)
        fixture(name);
    if (exporting)
        m_dialogs->openExport();
    else
        m_dialogs->openImport();
    // Turns null when the dialog is destroyed, so both the callback below and the check for its
    // release can ask without touching freed memory.
    QPointer<QFileDialog> dialog = m_dialogs->fileDialog();
    QVERIFY(dialog);
    // The name that Qt gives the line edit of its own file dialog. A native dialog has no such
    // child, so the test needs Qt's.
    auto *fileName = dialog->findChild<QLineEdit *>(u"fileNameEdit"_qs);
    QVERIFY(fileName);
    fileName->setText(path);

    QList<bool> dialogShownWithBox;
    // Runs when a box is shown, the moment by which the file dialog must be gone.
    m_boxes->onBox = [&](const MessageBoxRecord &) {
        const bool shown = dialog && dialog->isVisible();
        dialogShownWithBox.append(shown);
        // In the expected case it ends here. The keys below are played only if the dialog is still
        // up, and only for the first box, or each further box would press Enter again.
        if (!shown || dialogShownWithBox.size() > 1)
            return;
        // The Enter meant for OK goes to the focus, and a question of the
        // file dialog's own is answered "Да".
        QTimer::singleShot(0, [] {
            // Queued before the key press, because a question would run its own loop inside that
            // press, and only something already waiting could answer it.
            if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                question->button(QMessageBox::Yes)->click();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Carries out pending deleteLater calls at this point, as the loop of a real box would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    QTest::keyClick(fileName, Qt::Key_Return);
    // An export and a failed import show their box without further help. A good import shows none
    // until Add is clicked in the preview.
    if (!exporting && !error) {
        // The preview opens over no file dialog; its add shows the box.
        QTRY_VERIFY(m_dialogs->importWindow());
        QVERIFY(!dialog || !dialog->isVisible());
        click(m_dialogs->importWindow(), AddCommand);
        QTRY_VERIFY(!m_dialogs->importWindow());
    }
    QTRY_COMPARE(m_boxes->records.size(), 1);
    // One entry, and false: a single box was shown, and the file dialog was no longer visible at
    // that time.
    QCOMPARE(dialogShownWithBox, QList<bool>{false});
    QCOMPARE(m_boxes->records[0].icon, error ? MessageIcon::Critical : MessageIcon::Information);
    if (exporting)
        QVERIFY(ReadBytes(path).startsWith("BEGIN:VCARD"));
    // Freed once closed, and a new one opens.
    QTRY_VERIFY(!dialog);
    QVERIFY(!m_dialogs->importWindow());
    m_dialogs->openExport();
    QVERIFY(m_dialogs->fileDialog());
    QVERIFY(m_dialogs->fileDialog()->isVisible());
    m_dialogs->fileDialog()->reject();
    // Cancelling the new dialog exports nothing, so no box is added.
    QCOMPARE(m_boxes->records.size(), 1);
}

// Each row gives only the beginning of the expected file, which fixes the format and the order of
// the fields.
void TestContactImport::exportFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("vCard") << "out.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Петрова;Анна;;;\r\n");
    // The upper-case suffix must still choose CSV. The file starts with the UTF-8 byte order mark,
    // EF BB BF, followed by a header line; the missing e-mail leaves a trailing comma.
    QTest::newRow("CSV") << "out.CSV"
                         << QByteArray("\xEF\xBB\xBFИмя,Фамилия,Сотовый телефон,E-mail\r\nАнна,Петрова,7333,\r\n");
}

// Calls exportTo directly, without the file dialog, so only the writing and its report are tested.
void TestContactImport::exportFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QVERIFY(WriteBytes(m_file, cp1251(u"Анна|Петрова|7333|\r\n"_qs)));
    const QString path = m_dir->filePath(name);
    m_dialogs->exportTo(path);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Information);
    QVERIFY(ReadBytes(path).startsWith(start));
    // The book is left as it was.
    QCOMPARE(ReadBytes(m_file), cp1251(u"Анна|Петрова|7333|\r\n"_qs));

    // An export where no file can be written says why and changes nothing.
    m_dialogs->exportTo(m_dir->filePath(u"no-such-folder/"_qs + name));
    // The count includes the first export's box, so the failure is the second record, at index 1.
    QCOMPARE(m_boxes->records.size(), 2);
    QCOMPARE(m_boxes->records[1].icon, MessageIcon::Critical);
}

// Creates a QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestContactImport)
#include "tst_contactimport.moc"
