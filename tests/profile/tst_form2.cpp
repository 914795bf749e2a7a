/*
 * Drives the profile window through its own widgets and checks the boxes, the bytes of the profile
 * file and the message boxes that were recorded. The usual path is to write m_file, call open(),
 * type and click or press keys, then compare the file and the save command's caption. The file has
 * to be prepared before open(), because it is loaded while the window is being opened. init() and
 * cleanup() set up and tear down the fixture around every test and data row, so a test may damage
 * its files freely. Windows are deleted from the event loop after closing, which is why tests that
 * reopen one first wait for the old one to go.
 */
#include "app/dialogs.h"
#include "core/applicationfolder.h"
#include "profile/form2.h"
#include "profile/profilefile.h"
#include "support/dialogtestkit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace telvoro;

using namespace testkit;

namespace {

// The save command's caption doubles as its state: this one while saving is possible, the next
// once the file has been written.
const QString SaveCaption = QStringLiteral("внести изменения");
const QString SavedCaption = QStringLiteral("изменения внесены");

// Top to bottom on screen; the names follow the lines of the file.
const char *const Rows[] = {Form2Names::LastName, Form2Names::FirstName, Form2Names::Patronymic, Form2Names::Email,
                            Form2Names::MobilePhone};
// Differs from Rows in its first two entries: the file begins with the first name, the screen with
// the last name. Rows serves the layout checks and Lines everything that is compared with the
// file.
const char *const Lines[] = {Form2Names::FirstName, Form2Names::LastName, Form2Names::Patronymic, Form2Names::Email,
                             Form2Names::MobilePhone};

// The boxes in the order of the file's lines.
QStringList boxTexts(QWidget *form)
{
    QStringList texts;
    for (const char *name : Lines)
        texts << text(form, name);
    return texts;
}

void fill(QWidget *form, const QStringList &lines)
{
    // value() gives an empty string past the end of the list, so a shorter list clears the
    // remaining boxes instead of failing.
    for (int i = 0; i < 5; ++i)
        type(form, Lines[i], lines.value(i));
}

CommandLabel *saveLabel(QWidget *form)
{
    return form->findChild<CommandLabel *>(QLatin1String(Form2Names::Save));
}

// In the order of Lines, first name before last name, so the same list can go to DataFileBytes(),
// fill() and a comparison with boxTexts().
const QStringList Ivan = {"Иван", "Петров", "Сергеевич", "ivan@example.ru", "+7 900 000-00-00"};

}  // namespace

class TestForm2 : public QObject, protected DialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void loadPutsEachLineIntoItsBox();
    void saveWritesTheBoxesAndDisablesTheCommand_data();
    void saveWritesTheBoxesAndDisablesTheCommand();
    void saveCloseReopenShowsTheSavedTexts();
    void closingWithoutSavingForgetsTheTypedTexts_data();
    void closingWithoutSavingForgetsTheTypedTexts();
    void openingAgainKeepsTheTypedTexts();
    void missingFileAnnouncedBeforeTheWindowShows();
    void shortFileShowsItsLinesAndSavesFive();
    void unreadableFileOpensEmptyAndRefusesToSave_data();
    void unreadableFileOpensEmptyAndRefusesToSave();
    void programEndDuringTheNotice();
    void failedSaveShowsNoSuccess();
    void fieldTheFileCannotHold_data();
    void fieldTheFileCannotHold();
    void longValuesShowTheirStart();
    void keyboardOnly_data();
    void keyboardOnly();
    void focusIsDrawnOnCommands();
    void longFieldsShownCutAndSavedWhole();

private:
    Form2 *open();
};

void TestForm2::initTestCase()
{
    // These tests close windows all the time. Without this, closing the last visible one would
    // make the application quit and cut short the event loops that later waits depend on.
    qApp->setQuitOnLastWindowClosed(false);
}

void TestForm2::init()
{
    setUpFixture(ProfileFileName);
    // A known sender's name, so the tests can show that saving a changed first name leaves the
    // main window's field alone.
    m_main->txtName->setText(QStringLiteral("Иван"));
}

void TestForm2::cleanup()
{
    tearDownFixture();
}

Form2 *TestForm2::open()
{
    m_dialogs->openProfile();
    Form2 *form = m_dialogs->profileWindow();
    // Null stands both for no window and for one that never appeared on screen, so a caller's
    // QVERIFY(form) covers the two. If the window is already open, openProfile() leaves it in
    // place and the same pointer comes back.
    if (form && !QTest::qWaitForWindowExposed(form))
        return nullptr;
    return form;
}

void TestForm2::window()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(Ivan)));
    Form2 *form = open();
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("Form2"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Профайл пользователя Telvoro"));
    QCOMPARE(form->size(), QSize(301, 193));
    // With no parent the window doesn't depend on the main one being visible, which the tray case
    // further down needs.
    QVERIFY(!form->parentWidget());
    QCOMPARE(form->windowType(), Qt::Tool);
    QVERIFY(!(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(form->windowIcon().availableSizes(), QList<QSize>({QSize(16, 16), QSize(32, 32)}));
    QVERIFY2(clippedTexts(form).isEmpty(), qPrintable(clippedTexts(form).join(QStringLiteral("; "))));
    // Listed to match Rows, so the top caption is Label2, beside the last name. Each caption has
    // to end left of its box, and each box has to lie lower than the one before.
    const char *captions[] = {"Label2", "Label1", "Label3", "Label4", "Label5"};
    int previousY = -1;
    for (int i = 0; i < 5; ++i) {
        auto *caption = form->findChild<QLabel *>(QLatin1String(captions[i]));
        auto *box = form->findChild<QLineEdit *>(QLatin1String(Rows[i]));
        QVERIFY(caption && box);
        QVERIFY2(caption->geometry().right() < box->x(), captions[i]);
        QVERIFY(box->y() > previousY);
        previousY = box->y();
    }

    form->activateWindow();
    // Keyboard focus is given to the active window only, so the focus and tab checks have to wait
    // for activation.
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text2"));
    // Down the boxes, across the commands, and round again.
    QCOMPARE(tabOrder(7), (QStringList{"Text1", "Text3", "Text4", "Text5", "Label6", "Label7", "Text2"}));
    // A click on a command leaves the focus where it was.
    for (auto *command : form->findChildren<CommandLabel *>())
        QCOMPARE(command->focusPolicy(), Qt::TabFocus);

    // QLineEdit holds at most 32767 characters by default, so 40000 arriving whole shows that the
    // limit was raised.
    const QString longText(40000, QLatin1Char('x'));
    type(form, "Text4", longText);
    QCOMPARE(text(form, "Text4").size(), longText.size());
}

void TestForm2::loadPutsEachLineIntoItsBox()
{
    // The outer spaces must survive loading, and the empty third line must keep its place, or the
    // address would move up into the patronymic's box.
    QVERIFY(WriteBytes(m_file, DataFileBytes({" Иван ", "Петров", "", "ivan@example.ru", "тел. 7333"})));
    Form2 *form = open();
    QVERIFY(form);
    QCOMPARE(text(form, "Text1"), QStringLiteral(" Иван "));  // line 1, the second row
    QCOMPARE(text(form, "Text2"), QStringLiteral("Петров"));  // line 2, the first row
    QCOMPARE(text(form, "Text3"), QString());
    QCOMPARE(text(form, "Text4"), QStringLiteral("ivan@example.ru"));
    QCOMPARE(text(form, "Text5"), QStringLiteral("тел. 7333"));
    QCOMPARE(saveLabel(form)->text(), SaveCaption);
    QVERIFY(saveLabel(form)->isEnabled());
    QCOMPARE(m_boxes->records.size(), 0);
}

void TestForm2::saveWritesTheBoxesAndDisablesTheCommand_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QByteArray>("bytes");
    // Each of the five lines ends in a line break, the last one too, so empty boxes give five
    // breaks and nothing else.
    QTest::newRow("five empty boxes: the default bytes")
        << QStringList{"", "", "", "", ""} << QByteArray("\r\n\r\n\r\n\r\n\r\n");
    // Written out as bytes, one per letter in Windows-1251, so this row checks the encoding
    // without relying on DataFileBytes().
    QTest::newRow("only the first name") << QStringList{"Иван", "", "", "", ""}
                                         << QByteArray("\xC8\xE2\xE0\xED\r\n\r\n\r\n\r\n\r\n");
    // Nothing is trimmed or validated: blanks, a malformed address and a phone without digits are
    // saved as typed.
    QTest::newRow("spaces and anything kept") << QStringList{" a ", "  ", "Ёж", "not an address", "phone?"}
                                              << DataFileBytes({" a ", "  ", "Ёж", "not an address", "phone?"});
}

void TestForm2::saveWritesTheBoxesAndDisablesTheCommand()
{
    QFETCH(QStringList, typed);
    QFETCH(QByteArray, bytes);
    // Starts from different contents, so a save that did nothing would leave the old bytes and
    // fail the comparison.
    QVERIFY(WriteBytes(m_file, DataFileBytes(Ivan)));
    Form2 *form = open();
    QVERIFY(form);
    fill(form, typed);
    click(form, Form2Names::Save);
    QCOMPARE(ReadBytes(m_file), bytes);
    QCOMPARE(saveLabel(form)->text(), SavedCaption);
    QVERIFY(!saveLabel(form)->isEnabled());
    QVERIFY(form->isVisible());
    QCOMPARE(boxTexts(form), typed);
    QCOMPARE(m_boxes->records.size(), 0);
    // The sender's name changes at the next start only.
    QCOMPARE(m_main->txtName->text(), QStringLiteral("Иван"));

    // A second save needs the window to be opened again.
    type(form, "Text1", QStringLiteral("другое"));
    // Typing doesn't enable the command again, so this click has no effect and the file keeps the
    // first save's bytes.
    click(form, Form2Names::Save);
    QCOMPARE(ReadBytes(m_file), bytes);
}

void TestForm2::saveCloseReopenShowsTheSavedTexts()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(Ivan)));
    Form2 *form = open();
    QVERIFY(form);
    QPointer<Form2> alive(form);
    const QStringList typed{"Пётр", "Сидоров", "", "p@example.ru", "8-800"};
    fill(form, typed);
    click(form, Form2Names::Save);
    click(form, Form2Names::Close);
    // The guarded pointer turns null when the window is destroyed. Waiting for that ensures that
    // open() builds a new window and reads the file, instead of returning the old one with its
    // texts.
    QTRY_VERIFY(!alive);
    form = open();
    QVERIFY(form);
    QCOMPARE(boxTexts(form), typed);
    QCOMPARE(saveLabel(form)->text(), SaveCaption);
    QVERIFY(saveLabel(form)->isEnabled());
    QCOMPARE(m_main->txtName->text(), QStringLiteral("Иван"));
}

void TestForm2::closingWithoutSavingForgetsTheTypedTexts_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<bool>("mainInTray");
    QTest::newRow("закрыть форму") << false << false;
    QTest::newRow("the title bar's close box") << true << false;
    QTest::newRow("main window in the tray") << false << true;
}

void TestForm2::closingWithoutSavingForgetsTheTypedTexts()
{
    QFETCH(bool, closeBox);
    QFETCH(bool, mainInTray);
    QVERIFY(WriteBytes(m_file, DataFileBytes(Ivan)));
    if (mainInTray) {
        // Shown and then hidden, the state of a main window that sits in the tray. In the other
        // two rows it was never shown, so the later check expects it hidden in all three.
        m_main->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_main->window));
        m_main->window.hide();
    }
    Form2 *form = open();
    QVERIFY(form);
    QPointer<Form2> alive(form);
    type(form, "Text2", QStringLiteral("не сохранено"));
    // Both ways of closing have to end alike; close() returning true means that the window
    // accepted the request without asking.
    if (closeBox)
        QVERIFY(form->close());
    else
        click(form, Form2Names::Close);
    QTRY_VERIFY(!alive);
    QCOMPARE(m_main->window.isVisible(), false);  // the closing request neither shows it nor fails
    QCOMPARE(ReadBytes(m_file), DataFileBytes(Ivan));
    form = open();
    QVERIFY(form);
    QCOMPARE(boxTexts(form), Ivan);
}

void TestForm2::openingAgainKeepsTheTypedTexts()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(Ivan)));
    Form2 *form = open();
    QVERIFY(form);
    type(form, "Text3", QStringLiteral("набрано"));
    // The file is emptied behind the open window. If the second opening loaded it again, the typed
    // Text3 and the loaded Text1 would both turn blank.
    QVERIFY(WriteBytes(m_file, DataFileBytes({"", "", "", "", ""})));
    QCOMPARE(open(), form);
    QCOMPARE(text(form, "Text3"), QStringLiteral("набрано"));
    QCOMPARE(text(form, "Text1"), QStringLiteral("Иван"));
}

void TestForm2::missingFileAnnouncedBeforeTheWindowShows()
{
    // Starts as true so that the test also fails when no notice comes: only the callback can set
    // it to false.
    bool shownDuringNotice = true;
    m_boxes->onBox = [&](const MessageBoxRecord &) {
        // Runs while the notice is up. Either no window yet or a hidden one is accepted, but not a
        // visible one.
        Form2 *form = m_dialogs->profileWindow();
        shownDuringNotice = form && form->isVisible();
    };
    Form2 *form = open();
    QVERIFY(form);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Information);
    QCOMPARE(m_boxes->records[0].title, QStringLiteral("Первая загрузка Telvoro"));
    QCOMPARE(m_boxes->records[0].text,
             QStringLiteral("Файл профайла не найден.\r\n"
                            "Программа создаст вышеуказанный файл по умолчанию в Вашу рабочую директорию.\r\n"
                            "Рабочая директория: ")
                 + QDir::toNativeSeparators(m_dir->path()));
    QVERIFY(!shownDuringNotice);
    // The default file is there after opening alone, without a click on save.
    QCOMPARE(ReadBytes(m_file), QByteArray("\r\n\r\n\r\n\r\n\r\n"));
    QCOMPARE(boxTexts(form), QStringList({"", "", "", "", ""}));
}

void TestForm2::shortFileShowsItsLinesAndSavesFive()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes({"Иван", "Петров"})));
    Form2 *form = open();
    QVERIFY(form);
    QCOMPARE(boxTexts(form), QStringList({"Иван", "Петров", "", "", ""}));
    // Nothing was typed, yet the save fills the file up to five lines: two were read, and the
    // three missing ones are written as empty.
    click(form, Form2Names::Save);
    QCOMPARE(ReadBytes(m_file), DataFileBytes({"Иван", "Петров", "", "", ""}));
}

void TestForm2::unreadableFileOpensEmptyAndRefusesToSave_data()
{
    QTest::addColumn<bool>("folderMissing");
    QTest::addColumn<int>("notices");
    // The notice about a missing file comes before the attempt to create it. A folder at that path
    // does exist, so this row has no notice and just the error; the next row has both.
    QTest::newRow("a folder where the file should be") << false << 0;
    QTest::newRow("the default file cannot be created") << true << 1;
}

void TestForm2::unreadableFileOpensEmptyAndRefusesToSave()
{
    QFETCH(bool, folderMissing);
    QFETCH(int, notices);
    if (folderMissing) {
        // This folder is never made, so the file can neither be read nor created in it.
        openDialogsIn(m_dir->filePath(QStringLiteral("gone")));
    } else {
        QVERIFY(QDir().mkdir(m_file));  // a folder where the file should be
    }
    Form2 *form = open();
    QVERIFY(form);
    // One error for the failed load, on top of the notice if there was one. The failed save below
    // adds one more, hence notices + 2.
    QCOMPARE(m_boxes->records.size(), notices + 1);
    QCOMPARE(m_boxes->records.last().icon, MessageIcon::Critical);
    QVERIFY2(m_boxes->records.last().text.contains(QDir::toNativeSeparators(m_file)),
             qPrintable(m_boxes->records.last().text));
    QCOMPARE(boxTexts(form), QStringList({"", "", "", "", ""}));

    fill(form, Ivan);
    click(form, Form2Names::Save);
    QCOMPARE(m_boxes->records.size(), notices + 2);
    QCOMPARE(m_boxes->records.last().icon, MessageIcon::Critical);
    QCOMPARE(saveLabel(form)->text(), SaveCaption);
    QVERIFY(saveLabel(form)->isEnabled());
    // The refused save has changed nothing on disk: the folder is still a folder, and in the other
    // case still nothing is there.
    QCOMPARE(QFileInfo(m_file).isDir(), !folderMissing);
    QCOMPARE(QFileInfo::exists(m_file), !folderMissing);
    QCOMPARE(boxTexts(form), Ivan);
}

void TestForm2::programEndDuringTheNotice()
{
    // Everything is destroyed from inside the notice, while openProfile() is still running. The
    // load has to notice this when the box returns and neither use nor show the window.
    m_boxes->onBox = [&](const MessageBoxRecord &) { m_dialogs->destroyAll(); };
    m_dialogs->openProfile();
    QVERIFY(!m_dialogs->profileWindow());
    // Never shown, and gone once the load's stack has unwound.
    const auto windowLeft = [] {
        // Gives 2 for a visible profile window, 1 for a hidden one and 0 for none. Right after the
        // call 1 is acceptable, since the deletion may still be pending; it has to reach 0 once
        // events are processed.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<Form2 *>(w))
                return w->isVisible() ? 2 : 1;
        }
        return 0;
    };
    QVERIFY(windowLeft() != 2);
    QTRY_COMPARE(windowLeft(), 0);
}

void TestForm2::failedSaveShowsNoSuccess()
{
#ifndef Q_OS_UNIX
    QSKIP("the fault is a Unix file-size limit");
#endif
    const QByteArray before = DataFileBytes(Ivan);
    QVERIFY(WriteBytes(m_file, before));
    Form2 *form = open();
    QVERIFY(form);
    const QStringList typed{"Пётр", "Сидоров", "Ильич", "p@example.ru", "8-800"};
    fill(form, typed);
    {
        // The limit lasts until the end of this block, so the save fails inside it and the second
        // one below can succeed. Checking active() keeps the test from running without the fault.
        FileSizeLimit limit(4);
        QVERIFY(limit.active());
        click(form, Form2Names::Save);
    }
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QVERIFY2(m_boxes->records[0].text.contains(QDir::toNativeSeparators(m_file)), qPrintable(m_boxes->records[0].text));
    QCOMPARE(saveLabel(form)->text(), SaveCaption);
    QVERIFY(saveLabel(form)->isEnabled());
    QVERIFY(form->isVisible());
    QCOMPARE(boxTexts(form), typed);
    // The old contents are whole, so a save that fails part way must not have cut or overwritten
    // the file first.
    QCOMPARE(ReadBytes(m_file), before);

    click(form, Form2Names::Save);  // room again
    QCOMPARE(ReadBytes(m_file), DataFileBytes(typed));
    QCOMPARE(saveLabel(form)->text(), SavedCaption);
}

void TestForm2::fieldTheFileCannotHold_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("caption");
    // The file has one field per line, so a break inside a value would push the later fields into
    // the wrong boxes at the next load.
    QTest::newRow("line break in the first name") << "Text1"
                                                  << "Ив\nан"
                                                  << "Имя";
    QTest::newRow("carriage return in the e-mail") << "Text4"
                                                   << "a\rb"
                                                   << "E-mail";
    // These characters have no Windows-1251 code, and writing substitutes for them would lose the
    // text silently.
    QTest::newRow("not in Windows-1251") << "Text3"
                                         << "日本"
                                         << "Отчество";
}

void TestForm2::fieldTheFileCannotHold()
{
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QString, caption);
    const QByteArray before = DataFileBytes(Ivan);
    QVERIFY(WriteBytes(m_file, before));
    Form2 *form = open();
    QVERIFY(form);
    type(form, box.toLatin1().constData(), value);
    // Read back from the boxes instead of assumed, so the later comparison holds even if the box
    // stores the value in another form.
    const QStringList typed = boxTexts(form);
    click(form, Form2Names::Save);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QVERIFY2(m_boxes->records[0].text.contains(QStringLiteral("«%1»").arg(caption)),
             qPrintable(m_boxes->records[0].text));
    QCOMPARE(ReadBytes(m_file), before);
    QCOMPARE(boxTexts(form), typed);
    QCOMPARE(saveLabel(form)->text(), SaveCaption);
}

void TestForm2::longValuesShowTheirStart()
{
    const QString longName = QStringLiteral("Иван Длинноимённый-Многословный-Предлинный-Сверхдлинный");
    QVERIFY(WriteBytes(m_file, DataFileBytes({longName, longName, longName, longName, longName})));
    Form2 *form = open();
    QVERIFY(form);
    for (const char *name : Lines) {
        auto *box = form->findChild<QLineEdit *>(QLatin1String(name));
        // Makes sure the name really is wider than the box; otherwise the cursor check would say
        // nothing about what is visible.
        QVERIFY(box->fontMetrics().horizontalAdvance(longName) > box->width());
        QCOMPARE(box->text(), longName);
        // QLineEdit scrolls to its cursor, and setting a text leaves the cursor at the end, so
        // position 0 is what brings the start into view.
        QCOMPARE(box->cursorPosition(), 0);
    }
}

void TestForm2::keyboardOnly_data()
{
    QTest::addColumn<QString>("target");  // where Tab takes the focus first
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("closed");
    QTest::newRow("Space on внести изменения") << "Label6" << int(Qt::Key_Space) << true << false;
    QTest::newRow("Enter on внести изменения") << "Label6" << int(Qt::Key_Return) << true << false;
    QTest::newRow("Space on закрыть форму") << "Label7" << int(Qt::Key_Space) << false << true;
    QTest::newRow("Esc in a box") << "Text4" << int(Qt::Key_Escape) << false << true;
    QTest::newRow("Esc on a command") << "Label6" << int(Qt::Key_Escape) << false << true;
}

// Everything the mouse does, without it.
void TestForm2::keyboardOnly()
{
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(bool, saved);
    QFETCH(bool, closed);
    QVERIFY(WriteBytes(m_file, DataFileBytes(Ivan)));
    Form2 *form = open();
    QVERIFY(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTRY_VERIFY(QApplication::focusWidget());
    // A change that only a save can carry to the file, which lets the same comparison tell saved
    // rows from unsaved ones.
    type(form, "Text3", QStringLiteral("Ильич"));
    QVERIFY(tabTo(qPrintable(target)));
    // Sent to whatever has the focus, as a real key press would be, and not to the target by name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    QStringList expected = Ivan;
    expected[2] = QStringLiteral("Ильич");
    QCOMPARE(ReadBytes(m_file), DataFileBytes(saved ? expected : Ivan));
    // The form can still be read in the rows that close it, because the deletion happens later,
    // from the event loop.
    QCOMPARE(saveLabel(form)->text(), saved ? SavedCaption : SaveCaption);
    QCOMPARE(form->isVisible(), !closed);
    QCOMPARE(m_boxes->records.size(), 0);
}

void TestForm2::focusIsDrawnOnCommands()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(Ivan)));
    Form2 *form = open();
    QVERIFY(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    auto *close = form->findChild<CommandLabel *>(QStringLiteral("Label7"));
    // Taken before the command gets the focus, as the picture that the focused and the left state
    // are compared with.
    const QImage plain = close->grab().toImage();
    QVERIFY(tabTo("Label7"));
    const QImage focused = close->grab().toImage();
    QVERIFY(focused != plain);
    // A dotted frame in the caption's white just inside the edge; the
    // caption itself stays as it was.
    const QColor white = close->palette().color(QPalette::WindowText);
    int frameDots = 0;
    for (int x = 1; x < focused.width() - 1; ++x)
        frameDots += focused.pixelColor(x, 1) == white ? 1 : 0;
    // A dotted line colours about half of the pixels in the row. No frame would give nearly none
    // and a solid one nearly all, so both fall outside the quarter to three quarters allowed.
    QVERIFY2(frameDots > focused.width() / 4 && frameDots < focused.width() * 3 / 4,
             qPrintable(QString::number(frameDots)));
    // Three pixels are cut off on each side, which leaves the frame out and compares the caption
    // alone.
    QCOMPARE(focused.copy(close->rect().adjusted(3, 3, -3, -3)), plain.copy(close->rect().adjusted(3, 3, -3, -3)));
    QTest::keyClick(close, Qt::Key_Tab);
    QCOMPARE(close->grab().toImage(), plain);
}

void TestForm2::longFieldsShownCutAndSavedWhole()
{
    // A 10 MB first name and a 5,000-character patronymic, as a hostile or
    // broken file may hold them.
    const QString name = QStringLiteral("Имя") + QString(10 * 1000 * 1000, QChar(0x0416)) + QStringLiteral("конец");
    const QString patronymic(5000, QLatin1Char('p'));
    const QByteArray stored = DataFileBytes({name, "Петров", patronymic, "ivan@example.ru", "7333"});
    QVERIFY(WriteBytes(m_file, stored));
    Form2 *form = open();
    QVERIFY(form);
    const QString shown = text(form, "Text1");
    // The box holds a shortened text, so ten million characters never reach the widget. The
    // patronymic is cut in the same way, though it is far smaller.
    QVERIFY2(shown.size() <= 1001, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.startsWith(QStringLiteral("ИмяЖЖЖ")));
    QVERIFY(text(form, "Text3").size() <= 1001);
    QCOMPARE(text(form, "Text2"), QStringLiteral("Петров"));

    // Saved untouched, the file stays byte for byte.
    click(form, Form2Names::Save);
    QCOMPARE(m_boxes->records.size(), 0);
    QCOMPARE(ReadBytes(m_file), stored);

    // A box the user changes saves what it holds; the untouched long one
    // still saves whole.
    click(form, Form2Names::Close);
    // Carries out the pending deletion now; until then open() could still find the closed window
    // instead of loading the file into a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form = open();
    QVERIFY(form);
    type(form, "Text3", QStringLiteral("Сергеевич"));
    click(form, Form2Names::Save);
    // The decision is made per field: the edited patronymic is saved from its box, while the long
    // name beside it still comes from the loaded value.
    QCOMPARE(ReadBytes(m_file), DataFileBytes({name, "Петров", "Сергеевич", "ivan@example.ru", "7333"}));
}

// Widgets, focus and grabbed pictures need the full QApplication, unlike a test of plain logic.
QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
