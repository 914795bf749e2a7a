// The main window through its real widgets, offscreen: start-up, menus and
// shortcuts, the information panel against a loopback server, the reload,
// and every way of closing.

#include "app/appfixture.h"
#include "infopanel/panelkit.h"

#include "addressbook/addressbookfile.h"
#include "addressbook/form3.h"
#include "addressbook/form4.h"
#include "app/dialogs.h"
#include "app/form1.h"
#include "core/applicationfolder.h"
#include "core/cp1251.h"
#include "core/lifetime.h"
#include "core/settings.h"
#include "groups/groupsfile.h"
#include "gui/commandlabel.h"
#include "gui/fixedrowgrid.h"
#include "gui/messagebox.h"
#include "infopanel/infopanel.h"
#include "journal/journal.h"
#include "journal/journalwindow.h"
#include "mailing/mailing.h"
#include "mailing/mailingwindow.h"
#include "outbox/outboxfile.h"
#include "platform/platform.h"
#include "profile/form2.h"
#include "profile/profilefile.h"
#include "sending/composearea.h"
#include "sending/formbody.h"
#include "sending/messageedit.h"
#include "support/testfiles.h"
#include "support/testserver.h"
#include "templates/templatesfile.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace telvoro;

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The tests drive a real Form1 over the fixture's data folder and loopback server. init() prepares
// both and installs handlers that record boxes and questions instead of showing them; start() then
// builds the window over m_folder. A test finds widgets by object name, triggers them and reads
// back widget state, files on disk and the server's request counts. What start-up depends on, such
// as a stored file or a server mode, has to be in place before start(). A signal that can come
// with the first paint is watched by calling start(false), attaching the spy and only then showing
// the window.
const QByteArray FirstPage = "<html><body><p>Первая версия страницы</p>"
                             "<a id=\"link\" href=\"/other.html\">другая</a></body></html>";
// It differs from FirstPage in one word, so a test has to look for the whole phrase: "версия
// страницы" alone would match the old page as well as the new one and prove nothing about a
// reload.
const QByteArray SecondPage = "<html><body><p>Вторая версия страницы</p></body></html>";
const QByteArray OtherPage = "<html><body><p>Другая страница</p></body></html>";

// Four attempts in folder's journal, oldest first, the last never finished;
// the first delivered, the third of unknown outcome.
void writeJournal(const QString &folder)
{
    // The records go through the same Journal class the program uses, so they are on disk in its
    // own format before a window or a second Journal over the folder reads them.
    Journal journal(folder);
    // Other tests rely on this order and text. keepJournalItem() counts four records;
    // journalResendFillsTheComposeArea() finds the first by searching for "привет" and expects the
    // third at grid row 1, because the grid lists the newest attempt first. A row added or moved
    // here changes those numbers.
    const struct
    {
        QString phone, name, text;
        SendOutcome outcome;
        QString reason;
        bool finished;
    } sent[] = {
        {"+79001112233", "Иван", "Привет, мир\r\nвторая строка", SendOutcome::Delivered, "Шлюз ответил: 200 OK", true},
        {"+79004445566", "Пётр", "ЁЛКА зелёная", SendOutcome::NotSent, "Шлюз ответил: 500 Internal Server Error", true},
        {"+78120000000", "Мария", "tab\there", SendOutcome::Unknown, "Нет ответа от шлюза за 60 с", true},
        {"+70000000001", "Ольга", "оборвалась", SendOutcome::Unknown, QString(), false},
    };
    for (const auto &one : sent) {
        const auto id = journal.begin({one.phone, one.name, one.text});
        // A failed QVERIFY returns from this helper only. The failure is recorded, but the calling
        // test goes on with whatever part of the journal was written.
        QVERIFY(id);
        // Leaving out finish() is what makes the fourth attempt an interrupted one. Its outcome
        // and reason in the table are therefore never written.
        if (one.finished)
            QVERIFY(journal.finish(*id, one.outcome, one.reason));
    }
}

// The journal window as its menu item opens it.
JournalWindow *openJournal(Form1 &form)
{
    // trigger() runs the command before it returns, so the window can be fetched from dialogs() on
    // the next line without waiting. The exposure wait below is for callers that go on to send
    // mouse and key events.
    form.findChild<QAction *>(QLatin1String(Form1Names::Journal))->trigger();
    JournalWindow *window = form.dialogs()->journalWindow();
    if (window && !QTest::qWaitForWindowExposed(window))
        qWarning("journal window not exposed");
    // May be null when the command made no window, so callers check it with QVERIFY before use. A
    // window that is merely not exposed is still returned, with a warning in the log.
    return window;
}

}  // namespace

// Qt Test runs the private slots in the order declared, and calls init() and cleanup() around
// every data row, not just around every function. A row therefore starts with its own window and
// empty box and question lists, and may damage the folder or stop the server without harm to the
// next.
class TestForm1 : public QObject, private MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void docsNameTheKeysFilesAndFolders();
    void startUp_data();
    void startUp();
    void windowMakeUp();
    void menus_data();
    void menus();

    void commands_data();
    void commands();
    void dialogBroughtToFrontThenCreatedAnew();
    void mCleanTurnsOverAndStartsChecked();
    void longFirstNameShownFromItsStart();
    void pickedPhoneShownFromItsStart();
    void screenReaders();

    void informationPageAfterFirstPaint();
    void serverDownShowsOwnNotice_data();
    void serverDownShowsOwnNotice();
    void reloadAfterNoticeShowsPage();
    void nativeWindowKeptWhenPanelAppears();
    void reloadHidesViewForThePause_data();
    void reloadHidesViewForThePause();
    void reloadEndsOnFreshPage_data();
    void reloadEndsOnFreshPage();

    void journalRecordsEachAttempt_data();
    void journalRecordsEachAttempt();
    void journalResendFillsTheComposeArea();
    void keepJournalItem();
    void keepJournalItemRefused();
    void mailingFromTheMainWindow();
    void reloadAndSendNest_data();
    void reloadAndSendNest();

    void closeEndsEverything_data();
    void closeEndsEverything();
    void closeWhileDialogBoxIsUp_data();
    void closeWhileDialogBoxIsUp();
    void closeDuringWaitAbandonsIt_data();
    void closeDuringWaitAbandonsIt();

    void minimiseWithoutTrayStaysInTaskbar();

private:
    // Builds the window over the folder and the server, runs its load and
    // shows it, as the program does.
    Form1 *start(bool show = true);

    // Runs parallel to m_boxes: entry i tells whether the window was on screen when box i came.
    // The two match only while init()'s handler is in place and neither list has been cleared
    // alone. startUp(), the one reader, keeps to that; tests that clear m_boxes or set their own
    // handler must not read this.
    QList<bool> m_visibleAtBox;
    // The data folder handed to the window. It starts as the fixture's own folder, and startUp()
    // points it at unusable places before calling start(); a change after start() would not reach
    // the running window.
    QString m_folder;
    // Empty when the folder is usable. Otherwise the sentence saying why it could not be created,
    // passed on through the options and expected word for word in the error box.
    QString m_folderError;
};

// Returns a plain pointer to the window that m_form owns. It is good until closeForm() or stop(),
// so a test that closes the window and starts again must take the new pointer. With show false the
// window is built but not shown, which leaves room to connect to its signals.
Form1 *TestForm1::start(bool show)
{
    Form1Options options = formOptions();
    options.folder = m_folder;
    options.folderError = m_folderError;
    // Longer than the one-second answer delay that reloadAndSendNest() sets, so that send is
    // answered and not timed out, and shorter than the 20 seconds the send tests are ready to wait
    // for a final status.
    options.gateway.timeout = 10s;
    // Only a warning, because QVERIFY leaves with a bare return and cannot be used in a function
    // that returns a value. A window that never appeared then shows up as a failure in the test's
    // own checks.
    if (!openForm(options, show))
        qWarning("main window not exposed");
    return m_form.get();
}

// The order matters. prepare() comes first because m_dir and m_server are used right after it, and
// both handlers are installed before any window exists because the first-start notice comes before
// the window is shown. When the QVERIFY here fails, Qt Test does not run the test function.
void TestForm1::init()
{
    QVERIFY(prepare());
    m_folder = m_dir->path();
    m_folderError.clear();
    m_server->setPage("/content.html", FirstPage);
    // The target of the link in FirstPage. Without it the rows of reloadEndsOnFreshPage() that
    // follow the link would not arrive at a page of their own.
    m_server->setPage("/other.html", OtherPage);
    m_boxes.clear();
    m_visibleAtBox.clear();
    // The handler returns at once, which to the program is a box already dismissed. m_form is
    // tested before it is used, since a box can come while no window is held yet.
    SetMessageBoxHandler([this](const MessageBoxRecord &box) {
        m_boxes.append(box);
        m_visibleAtBox.append(m_form && m_form->isVisible());
    });
    m_questions.clear();
    // The default answer to a question is "no", so a test that expects something to be deleted or
    // sent again has to set this to true first. The handler reads it at the moment of the
    // question, so it can be changed between two questions in one test.
    m_answer = false;
    SetQuestionHandler([this](const MessageBoxRecord &box) {
        m_questions.append(box);
        return m_answer;
    });
}

void TestForm1::cleanup()
{
    stop();
}

// A row gives the state of the folder before the start and what must be seen after it. A null
// fileAfter and an empty one differ: null says that no regular file may be at the profile's path,
// while any other value is compared byte for byte.
void TestForm1::startUp_data()
{
    QTest::addColumn<QString>("setup");  // none, file, folder-is-file, profile-is-folder
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("fileAfter");  // null: not a readable file

    // Five fields, each empty and each closed by CR LF, ten bytes in all: what a first start
    // writes when no profile exists.
    const QByteArray fiveEmpty = "\r\n\r\n\r\n\r\n\r\n";
    QTest::newRow("first start") << "none" << QByteArray() << true << false << "" << fiveEmpty;
    const QByteArray spaced = DataFileBytes({"  Иван ", "Петров", "Сергеевич", "ivan@example.net", "7333"});
    // The same bytes stand before and after. Start-up must neither trim the two spaces before the
    // name nor the one behind it, on screen or in the file.
    QTest::newRow("spaces kept") << "file" << spaced << false << false << "  Иван " << spaced;
    // Four bytes of Windows-1251 with no line end and only one of the five fields. The name is
    // still taken from it, and the file keeps its four bytes: reading a short profile does not
    // fill it up.
    QTest::newRow("short file") << "file" << QByteArray("\xcf\xb8\xf2\xf0") << false << false << "Пётр"
                                << QByteArray("\xcf\xb8\xf2\xf0");
    // A folder that cannot take the file: one box, no notice promising it.
    QTest::newRow("folder cannot be written")
        << "folder-is-file" << QByteArray() << false << true << "" << QByteArray();
    QTest::newRow("data folder not created")
        << "folder-not-created" << QByteArray() << false << true << "" << QByteArray();
    // A folder lies at the profile's path, so something exists there but cannot be read as a file.
    // This is the one row that expects the wording for reading; fileAfter is null because a folder
    // is not a regular file.
    QTest::newRow("profile unreadable") << "profile-is-folder" << QByteArray() << false << true << "" << QByteArray();
}

// expectedBoxes is both the index of the next box to look at and the running total, so the final
// count also catches a box too many. No row of the table expects a notice and an error together,
// which makes the total 0 or 1.
void TestForm1::startUp()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, stored);
    QFETCH(bool, notice);
    QFETCH(bool, critical);
    QFETCH(QString, name);
    QFETCH(QByteArray, fileAfter);

    // All of this happens before start(), because the profile is read or created while the window
    // is being built, and the boxes it causes are already recorded when start() returns.
    if (setup == "file") {
        QVERIFY(WriteBytes(DataFilePath(m_folder, ProfileFileName), stored));
    } else if (setup == "folder-is-file") {
        // A folder that cannot hold files, even for root.
        m_folder = DataFilePath(m_dir->path(), "not-a-folder");
        // An empty regular file takes the folder's place. A path beneath a regular file cannot
        // exist, so creating the profile there fails whatever the user's rights are.
        QVERIFY(WriteBytes(m_folder, {}));
    } else if (setup == "folder-not-created") {
        // The per-user folder that could not be created at start.
        QVERIFY(WriteBytes(m_dir->filePath("share"), "a file"));
        // "share" has just been written as a regular file, so this path beneath it can never be
        // created. The reason set next is passed in through the options, and the error box must
        // repeat it.
        m_folder = m_dir->filePath("share/telvoro");
        m_folderError = QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(m_folder));
    } else if (setup == "profile-is-folder") {
        QVERIFY(QDir(m_folder).mkdir(ProfileFileName));
    }

    Form1 *form = start();

    int expectedBoxes = 0;
    if (notice) {
        // The size is checked before the element is taken, so a box that never came is reported as
        // a failed test and does not become an index out of range.
        QVERIFY(m_boxes.size() > expectedBoxes);
        const MessageBoxRecord &box = m_boxes[expectedBoxes];
        QCOMPARE(box.icon, MessageIcon::Information);
        QCOMPARE(box.title, FirstStartTitle);
        QCOMPARE(box.text, ProfileFirstStartText(m_folder));
        QVERIFY(box.text.endsWith(QStringLiteral("\r\nРабочая директория: ") + QDir::toNativeSeparators(m_folder)));
        QVERIFY2(!m_visibleAtBox[expectedBoxes], "the notice must come before the window is on screen");
        ++expectedBoxes;
    }
    if (critical) {
        QVERIFY(m_boxes.size() > expectedBoxes);
        const MessageBoxRecord &box = m_boxes[expectedBoxes];
        QCOMPARE(box.icon, MessageIcon::Critical);
        // Title and text agree: a file that could not be made, or read.
        const bool made = setup == "profile-is-folder";
        // made is true only where something already stood at the profile's path. That row must say
        // "чтения" in the title and "прочитать" in the text; the two rows with a bad folder must
        // say "создания" and "создать". The check after next also refuses the other verb, so a
        // title and text from different cases cannot pass.
        QCOMPARE(box.title,
                 made ? QStringLiteral("Ошибка чтения профайла") : QStringLiteral("Ошибка создания профайла"));
        QVERIFY2(box.text.contains(made ? QStringLiteral("прочитать") : QStringLiteral("создать")),
                 qPrintable(box.text));
        QVERIFY2(!box.text.contains(made ? QStringLiteral("создать") : QStringLiteral("прочитать")),
                 qPrintable(box.text));
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(m_folder)), qPrintable(box.text));
        if (!m_folderError.isEmpty())
            QVERIFY2(box.text.contains(m_folderError), qPrintable(box.text));
        QVERIFY(!m_visibleAtBox[expectedBoxes]);
        ++expectedBoxes;
    }
    QCOMPARE(m_boxes.size(), expectedBoxes);

    QVERIFY(form->isVisible());
    QCOMPARE(form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name))->text(), name);
    // Nothing else set at start-up.
    QCOMPARE(form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text(), QString());
    // A first-start notice or an error box must leave no trace in the status line: whatever the
    // row, the window opens waiting for a message.
    QCOMPARE(form->findChild<QLabel *>(QLatin1String(ComposeAreaNames::Status))->text(),
             QStringLiteral("ожидается ввод вашего сообщения"));
    QVERIFY(form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean))->isChecked());

    // In the rows with a bad folder this path leads through a regular file or a missing folder,
    // and in the unreadable row it is a folder. isFile() is false in all three, which is what a
    // null fileAfter stands for.
    const QString profilePath = DataFilePath(m_folder, ProfileFileName);
    if (fileAfter.isNull())
        QVERIFY(!QFileInfo(profilePath).isFile());
    else
        QCOMPARE(ReadBytes(profilePath), fileAfter);
    // Nothing but the profile is written at start-up.
    if (QFileInfo(m_folder).isDir())
        QVERIFY(!QFileInfo::exists(DataFilePath(m_folder, AddressBookFileName)));
}

// The checks follow the order in which the window gets its parts. Texts and sizes exist from the
// start, the icons come after the first paint, and the panel only later still, so everything about
// the panel stands after waitForWebBrowser().
void TestForm1::windowMakeUp()
{
    Form1 *form = start();
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Отправка SMS-сообщений"));
    // The icon comes just after the first paint, the tray's with it.
    QTRY_VERIFY(!form->windowIcon().isNull());
    QVERIFY(form->windowIcon().availableSizes().contains(QSize(32, 32)));
    // The tray icon is not made until after the first paint, so looking it up is valid here only
    // because the window's icon has been waited for above. Both must offer the same sizes.
    QCOMPARE(form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->icon().availableSizes(),
             form->windowIcon().availableSizes());

    // The client area below the menu bar, fixed.
    QCOMPARE(form->centralWidget()->size(), QSize(602, 490));
    // The menu bar's height depends on the style and the font, so it is measured. Only the 490
    // pixels below it are fixed.
    QCOMPARE(form->height(), 490 + form->menuBar()->height());
    // Equal minimum and maximum sizes are what stop the user from resizing the window; the missing
    // maximise button below closes the other way to change its size.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    // Centred on the screen.
    const QPoint screenCentre = form->screen()->availableGeometry().center();
    // The tolerance is the sum of both distances: 2 pixels off across and 2 down gives 4 and
    // passes, 3 and 2 gives 5 and fails. This leaves room for whole-pixel rounding of the centres
    // and little else.
    QVERIFY2(
        (form->frameGeometry().center() - screenCentre).manhattanLength() <= 4,
        qPrintable(
            QStringLiteral("%1,%2").arg(form->frameGeometry().center().x()).arg(form->frameGeometry().center().y())));

    // The rectangle is x, y, width, height, so the frame ends at 597 across and 485 down, 5 pixels
    // short of the 602 by 490 client area on both sides.
    QCOMPARE(form->findChild<QWidget *>(QLatin1String(Form1Names::Frame))->geometry(), QRect(4, 4, 593, 481));
    QCOMPARE(form->findChild<QGroupBox *>(QLatin1String(Form1Names::InfoFrame))->title(),
             QStringLiteral("Полезная информация"));
    QVERIFY(form->findChild<QGroupBox *>(QLatin1String(Form1Names::InfoFrame))->font().bold());
    QCOMPARE(form->findChild<QGroupBox *>(QLatin1String(Form1Names::InfoFrame))->geometry(), QRect(8, 252, 577, 217));
    QCOMPARE(form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting))->text(),
             QStringLiteral("...идет процесс получения информации с сервера..."));
    QCOMPARE(form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting))->palette().color(QPalette::WindowText),
             QColor(0, 0, 255));
    QVERIFY(form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting))->font().bold());
    QCOMPARE(form->findChild<QLabel *>(QLatin1String(Form1Names::Version))->text(), QStringLiteral("Версия: 4.0.0.0"));
    QCOMPARE(form->findChild<QLabel *>(QLatin1String(Form1Names::Version))->palette().color(QPalette::WindowText),
             QColor(128, 128, 128));
    QCOMPARE(form->findChild<QLabel *>(QLatin1String(Form1Names::Version))->pos(), QPoint(508, 12));
    // Fitted to its text and inside the window.
    QVERIFY(form->findChild<QLabel *>(QLatin1String(Form1Names::Version))->width()
            >= form->findChild<QLabel *>(QLatin1String(Form1Names::Version))
                   ->fontMetrics()
                   .horizontalAdvance(form->findChild<QLabel *>(QLatin1String(Form1Names::Version))->text()));
    // At x 508 in a frame 593 wide the label has 85 pixels left. A longer version text or a wider
    // font would run past the edge, and because the label is fitted to its text, that shows here
    // and not as a clipped label.
    QVERIFY(form->findChild<QWidget *>(QLatin1String(Form1Names::Frame))
                ->rect()
                .contains(form->findChild<QLabel *>(QLatin1String(Form1Names::Version))->geometry()));

    // The view follows the send button in the focus order, beneath it Label9.
    QVERIFY(waitForWebBrowser());
    // From (8, 16) with 561 by 193 the view ends at 569 across and 209 down. The group box
    // measures 577 by 217, so 8 pixels stay free at the right and at the bottom.
    QCOMPARE(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->geometry(), QRect(8, 16, 561, 193));
    QVERIFY(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))
                ->geometry()
                .contains(form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting))->geometry()));
    QCOMPARE(form->findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send))->nextInFocusChain()->window(), form);
    QWidget *after = form->findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send))->nextInFocusChain();
    // The focus chain also holds widgets that never take the focus, such as labels. The loop
    // passes over those and stops at the first that does, or at the panel itself even if it
    // reports no focus policy of its own.
    while (after && after->focusPolicy() == Qt::NoFocus
           && after != form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel)))
        after = after->nextInFocusChain();
    QCOMPARE(after, form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel)));

    // At most one tray icon, absent while the window is on screen.
    QCOMPARE(form->findChildren<QSystemTrayIcon *>().size(), 1);
    // The icon exists but stays hidden as long as the window is on screen. closeEndsEverything()
    // therefore has to show it by hand to set up the hidden-in-tray case.
    QVERIFY(!form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->isVisible());
    QCOMPARE(form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->toolTip(),
             QStringLiteral(" Telvoro "));
    QCOMPARE(form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->contextMenu(),
             form->findChild<QMenu *>(QLatin1String(Form1Names::TrayMenu)));
}

// The menu column is the object name of the menu the command must be in. An empty key sequence is
// a requirement too: that command must have no shortcut at all.
void TestForm1::menus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("key");

    QTest::newRow("mProfile") << "mProfile"
                              << "mnuSetup"
                              << "Ваш профайл" << QKeySequence(Qt::CTRL | Qt::Key_P);
    QTest::newRow("mClean") << "mClean"
                            << "mnuSetup"
                            << "Очистка формы после доставки" << QKeySequence();
    QTest::newRow("mKeepJournal") << "mKeepJournal"
                                  << "mnuSetup"
                                  << "Вести журнал отправки" << QKeySequence();
    QTest::newRow("mReload") << "mReload"
                             << "mmuOper"
                             << "Обновить полезную информацию" << QKeySequence(Qt::CTRL | Qt::Key_R);
    QTest::newRow("mJournal") << "mJournal"
                              << "mmuOper"
                              << "Журнал отправки" << QKeySequence(Qt::CTRL | Qt::Key_J);
    QTest::newRow("mAdd") << "mAdd"
                          << "mnuAddressBook"
                          << "Добавить адресата" << QKeySequence(Qt::CTRL | Qt::Key_Insert);
    QTest::newRow("mLook") << "mLook"
                           << "mnuAddressBook"
                           << "Просмотреть книгу" << QKeySequence(Qt::CTRL | Qt::Key_L);
    QTest::newRow("mImport") << "mImport"
                             << "mnuAddressBook"
                             << "Импорт контактов…" << QKeySequence();
    QTest::newRow("mExport") << "mExport"
                             << "mnuAddressBook"
                             << "Экспорт контактов…" << QKeySequence();
    // This and the next row belong to the tray's pop-up menu, which is found by name like the
    // others although it is not on the menu bar.
    QTest::newRow("mnuMainShow") << "mnuMainShow"
                                 << "mnuMain"
                                 << "Развернуть" << QKeySequence();
    QTest::newRow("MnuMainExit") << "MnuMainExit"
                                 << "mnuMain"
                                 << "Выход" << QKeySequence();
}

void TestForm1::menus()
{
    QFETCH(QString, name);
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, key);

    Form1 *form = start();
    // The bar: four entries with their access keys; mnuMain is not among them.
    QStringList onBar;
    for (QAction *action : form->menuBar()->actions()) {
        // Only visible entries are collected here, while the check after the loop counts all of
        // them. Together they demand four entries with none hidden.
        if (action->isVisible())
            onBar << action->text();
    }
    QCOMPARE(onBar, (QStringList{"&Настройки", "&Операции", "&Адресная книга", "&Выход"}));
    QCOMPARE(form->menuBar()->actions().size(), 4);
    QVERIFY(!form->menuBar()->actions().contains(
        form->findChild<QMenu *>(QLatin1String(Form1Names::TrayMenu))->menuAction()));
    // "Выход" on the bar is a plain command with no menu of its own, so one click on it ends the
    // program.
    QVERIFY(!form->findChild<QAction *>(QLatin1String(Form1Names::Exit))->menu());

    auto *parent = form->findChild<QMenu *>(menu);
    QVERIFY(parent);
    QAction *action = nullptr;
    // The command is looked for among this menu's own actions and not with findChild() on the
    // window. One with the right name in the wrong menu therefore fails.
    for (QAction *candidate : parent->actions()) {
        if (candidate->objectName() == name)
            action = candidate;
    }
    QVERIFY2(action, "not in its menu");
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), key);
    QVERIFY(action->isEnabled());
    // These two are marks that turn on and off, and the other commands in the table are not. A
    // command made checkable by mistake would show a tick in the menu.
    QCOMPARE(action->isCheckable(), name == "mClean" || name == "mKeepJournal");
}

// The opens column selects the branch of checks in commands(): a window, a file dialog by its
// object name, or the reload, which is what remains. The focus column is filled only for
// shortcuts, because the widget with the focus sees a key first.
void TestForm1::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("how");    // menu, shortcut, click
    QTest::addColumn<QString>("focus");  // the widget that has the focus for a shortcut
    QTest::addColumn<QString>("opens");  // Form2, Form3, Form4, journal, reload

    QTest::newRow("mProfile menu") << "mProfile"
                                   << "menu"
                                   << ""
                                   << "Form2";
    QTest::newRow("mProfile Ctrl+P") << "mProfile"
                                     << "shortcut"
                                     << "txtPhone"
                                     << "Form2";
    QTest::newRow("mAdd menu") << "mAdd"
                               << "menu"
                               << ""
                               << "Form4";
    // Ctrl+Ins is also a common key for copying in text boxes. The two rows with the focus in a
    // text box make sure the menu's command wins over the box's own use of the key.
    QTest::newRow("mAdd Ctrl+Ins in txtPhone") << "mAdd"
                                               << "shortcut"
                                               << "txtPhone"
                                               << "Form4";
    QTest::newRow("mAdd Ctrl+Ins in txtMessage") << "mAdd"
                                                 << "shortcut"
                                                 << "txtMessage"
                                                 << "Form4";
    QTest::newRow("mLook menu") << "mLook"
                                << "menu"
                                << ""
                                << "Form3";
    QTest::newRow("mLook Ctrl+L") << "mLook"
                                  << "shortcut"
                                  << "txtName"
                                  << "Form3";
    // The command name is not looked up for a click: commands() clicks the address book picture of
    // the compose area directly.
    QTest::newRow("Image1 click") << "Image1"
                                  << "click"
                                  << ""
                                  << "Form3";
    QTest::newRow("mJournal menu") << "mJournal"
                                   << "menu"
                                   << ""
                                   << "journal";
    QTest::newRow("mJournal Ctrl+J") << "mJournal"
                                     << "shortcut"
                                     << "txtMessage"
                                     << "journal";
    QTest::newRow("mImport menu") << "mImport"
                                  << "menu"
                                  << ""
                                  << "ImportFileDialog";
    QTest::newRow("mExport menu") << "mExport"
                                  << "menu"
                                  << ""
                                  << "ExportFileDialog";
    QTest::newRow("mReload menu") << "mReload"
                                  << "menu"
                                  << ""
                                  << "reload";
    QTest::newRow("mReload Ctrl+R") << "mReload"
                                    << "shortcut"
                                    << "txtMessage"
                                    << "reload";
}

void TestForm1::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, how);
    QFETCH(QString, focus);
    QFETCH(QString, opens);

    Form1 *form = start();
    // The reload needs a panel to hide, and the checks below dereference it. It is made only after
    // the first paint, so the test waits for it even in rows that never touch it.
    QVERIFY(waitForWebBrowser());
    m_boxes.clear();

    // The reload blocks in its pause: look at the panel meanwhile.
    bool viewHiddenDuringPause = false;
    if (opens == "reload") {
        // Armed before the command is given, so that the 500 ms count from its start and fall well
        // inside the pause, which lasts at least two seconds. The panel must be hidden and the
        // waiting label on screen at that moment.
        QTimer::singleShot(500, Qt::PreciseTimer, form, [&] {
            viewHiddenDuringPause = !form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible()
                && form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting))->isVisible();
        });
    }

    if (how == "menu") {
        auto *action = form->findChild<QAction *>(command);
        QVERIFY(action);
        action->trigger();
    } else if (how == "click") {
        QTest::mouseClick(form->findChild<QWidget *>(QLatin1String(ComposeAreaNames::AddressBook)), Qt::LeftButton);
    } else {
        auto *action = form->findChild<QAction *>(command);
        QVERIFY(action);
        // A shortcut is handled only in the active window, and the focus moves only there. Both
        // are waited for, or the key could go nowhere and the test would fail by chance.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        auto *target = form->findChild<QWidget *>(focus);
        QVERIFY(target);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // The key is taken from the command itself, so this checks that the shortcut works and not
        // which one it is; menus_data() fixes the actual keys.
        const QKeyCombination key = action->shortcut()[0];
        const QString before = form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text();
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        // The key went to the command, not into the box.
        QCOMPARE(form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text(), before);
    }

    Dialogs *dialogs = form->dialogs();
    if (opens == "Form2") {
        QTRY_VERIFY(dialogs->profileWindow() && dialogs->profileWindow()->isVisible());
        // The dialogs are top-level windows without a parent. The main window can then be hidden
        // or used on its own while they are open, and they cannot count on it to close them;
        // closeEndsEverything() checks that part.
        QVERIFY(!dialogs->profileWindow()->parentWidget());
    } else if (opens == "Form3") {
        QTRY_VERIFY(dialogs->addressBookWindow() && dialogs->addressBookWindow()->isVisible());
        QVERIFY(!dialogs->addressBookWindow()->parentWidget());
    } else if (opens == "Form4") {
        QTRY_VERIFY(dialogs->addSubscriberWindow() && dialogs->addSubscriberWindow()->isVisible());
        QVERIFY(!dialogs->addSubscriberWindow()->parentWidget());
    } else if (opens == "journal") {
        QTRY_VERIFY(dialogs->journalWindow() && dialogs->journalWindow()->isVisible());
        QVERIFY(!dialogs->journalWindow()->parentWidget());
    } else if (opens.endsWith("FileDialog")) {
        QTRY_VERIFY(dialogs->fileDialog() && dialogs->fileDialog()->isVisible());
        QCOMPARE(dialogs->fileDialog()->objectName(), opens);
        // Rejected, so no file is chosen and no import or export follows.
        dialogs->fileDialog()->reject();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible(), 10000);
        QVERIFY2(viewHiddenDuringPause, "the view must be hidden during the reload's pause");
    }
    // Only what was asked for is open.
    QCOMPARE(bool(dialogs->profileWindow()), opens == "Form2");
    QCOMPARE(bool(dialogs->addressBookWindow()), opens == "Form3");
    QCOMPARE(bool(dialogs->addSubscriberWindow()), opens == "Form4");
    QCOMPARE(bool(dialogs->journalWindow()), opens == "journal");
    // The main window stays usable.
    QVERIFY(form->isVisible());
    QVERIFY(form->isEnabled());
}

void TestForm1::dialogBroughtToFrontThenCreatedAnew()
{
    Form1 *form = start();
    form->findChild<QAction *>(QLatin1String(Form1Names::LookUp))->trigger();
    QTRY_VERIFY(form->dialogs()->addressBookWindow() && form->dialogs()->addressBookWindow()->isVisible());
    // A QPointer turns null when its object is destroyed. The test can therefore tell a window
    // that was destroyed from one that was only hidden, which a plain pointer could not.
    QPointer<Form3> first = form->dialogs()->addressBookWindow();
    const int boxes = m_boxes.size();

    // Both ways to the address book, the menu and the picture, are tried while it is open. Each
    // must bring up the same object and not make a second one.
    form->findChild<QAction *>(QLatin1String(Form1Names::LookUp))->trigger();
    QTest::mouseClick(form->findChild<QWidget *>(QLatin1String(ComposeAreaNames::AddressBook)), Qt::LeftButton);
    QCOMPARE(form->dialogs()->addressBookWindow(), first.data());
    QVERIFY(first->isVisible());
    QCOMPARE(m_boxes.size(), boxes);  // no second load

    first->close();
    // Waited for, because the window need not be destroyed within close() itself. Only when it is
    // gone does the next command show that a new one is made.
    QTRY_VERIFY(!first);
    form->findChild<QAction *>(QLatin1String(Form1Names::LookUp))->trigger();
    QTRY_VERIFY(form->dialogs()->addressBookWindow() && form->dialogs()->addressBookWindow()->isVisible());
}

void TestForm1::longFirstNameShownFromItsStart()
{
    const QString name = QStringLiteral("Иван Длинноимённый-Многословный-Предлинный-Сверхдлинный-Бесконечный");
    // The first of the profile's five fields is the one that ends up in the name box at start-up.
    QVERIFY(WriteBytes(DataFilePath(m_folder, ProfileFileName), DataFileBytes({name, "", "", "", ""})));
    Form1 *form = start();
    QLineEdit *box = form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name));
    // Makes sure the test means something: if the name fitted the box, its start would be visible
    // wherever the cursor stood.
    QVERIFY(box->fontMetrics().horizontalAdvance(name) > box->width());
    QCOMPARE(box->text(), name);
    // QLineEdit::setText() leaves the cursor at the end, and the box then scrolls to the tail of a
    // long text. The cursor has to be moved back to 0 for the beginning to show.
    QCOMPARE(box->cursorPosition(), 0);
}

void TestForm1::pickedPhoneShownFromItsStart()
{
    const QString phone = QStringLiteral("+7 900 123-45-67 доб. 1234, спросить Ивана Ивановича, после шести");
    // One address book line in Windows-1251: first name, surname, phone and an empty e-mail field,
    // parted by bars. The phone holds commas, blanks and words but no bar, so it stays one field.
    QVERIFY(WriteBytes(DataFilePath(m_folder, AddressBookFileName),
                       Cp1251::encode(QStringLiteral("Иван|Иванов|%1|\r\n").arg(phone)).bytes));
    Form1 *form = start();
    // Old text in the box, so the test also shows that the picked number replaces it and is not
    // added to it.
    form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setText(QStringLiteral("старый номер"));
    form->findChild<QAction *>(QLatin1String(Form1Names::LookUp))->trigger();
    QTRY_VERIFY(form->dialogs()->addressBookWindow() && form->dialogs()->addressBookWindow()->isVisible());
    QTest::mouseClick(form->dialogs()->addressBookWindow()->findChild<CommandLabel *>(QLatin1String(Form3Names::Pick)),
                      Qt::LeftButton);
    QLineEdit *box = form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone));
    QCOMPARE(box->text(), phone);
    QVERIFY(box->fontMetrics().horizontalAdvance(phone) > box->width());
    QCOMPARE(box->cursorPosition(), 0);
}

namespace {

// Qt keeps the interface it returns, so callers must not delete it. An object without one gives
// null, and the warning names that object in the log.
QAccessibleInterface *accessible(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        qWarning("no accessible interface for %s", qPrintable(object->objectName()));
    return iface;
}

// When the widget or its interface is missing, the result is a text such as "<no txtPhone>". The
// caller's comparison then fails and says what was missing, without touching a null pointer.
QString accessibleName(QWidget *window, const char *name)
{
    auto *widget = window->findChild<QWidget *>(QLatin1String(name));
    QAccessibleInterface *iface = widget ? accessible(widget) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// The accessible descendants of iface, as "role:name", "hidden " before the
// ones reported as not showing: what a screen reader can find. The page's own
// tree inside the information panel is the web engine's, not the program's
// (and its interfaces carry no type information that UBSan's vptr check can
// read), so the walk stops at the panel.
void collectTree(QAccessibleInterface *iface, QStringList &out)
{
    // The caller has already written the panel's own line by the time this is reached, so the
    // panel appears in the list and only what lies inside it is left out.
    if (iface->object() && iface->object()->objectName() == QLatin1String("WebBrowser1"))
        return;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (!child)
            continue;
        // A hidden push button, role 43, with the name "закрыть" becomes "hidden 43:закрыть". The
        // role is written as a decimal number, the form in which screenReaders() later searches
        // for text boxes. A parent's line comes before those of its children.
        out << QStringLiteral("%1%2:%3")
                   .arg(child->state().invisible ? QStringLiteral("hidden ") : QString())
                   .arg(int(child->role()))
                   .arg(child->text(QAccessible::Name));
        collectTree(child, out);
    }
}

}  // namespace

// What a screen reader is told, checked through Qt's accessibility
// interfaces in the process (the same ones the AT-SPI bridge reads).
void TestForm1::screenReaders()
{
    Form1 *form = start();
    QVERIFY(waitForWebBrowser());

    // Each box by its caption, not by its frame.
    QCOMPARE(accessibleName(form, "txtPhone"), QStringLiteral("Номер телефона"));
    QCOMPARE(accessibleName(form, "txtName"), QStringLiteral("Ваше имя"));
    QCOMPARE(accessibleName(form, "txtMessage"), QStringLiteral("Текст сообщения"));
    // The picture is a push button that opens the address book.
    QAccessibleInterface *image = accessible(form->findChild<QWidget *>(QLatin1String(ComposeAreaNames::AddressBook)));
    QCOMPARE(image->role(), QAccessible::Button);
    QCOMPARE(image->text(QAccessible::Name), QStringLiteral("Выбрать из адресной книги"));
    // Pressed through the accessibility interface, as a screen reader would, so this also proves
    // that the picture's action is connected and not only announced.
    image->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(form->dialogs()->addressBookWindow() && form->dialogs()->addressBookWindow()->isVisible());

    // Label9 lies beneath the view: out of a reader's way while the view
    // shows, there while it is hidden.
    QTRY_VERIFY(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible());
    // The label stays visible as a widget the whole time, as the check three lines on shows. Only
    // what is reported to a reader follows the panel: hidden while the panel covers it, present
    // once the panel is hidden, hidden again when it returns.
    QVERIFY(accessible(form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting)))->state().invisible);
    form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->hide();
    QVERIFY(!accessible(form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting)))->state().invisible);
    QVERIFY(form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting))->isVisible());
    form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->show();
    QVERIFY(accessible(form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting)))->state().invisible);

    // The tray's pop-up menu is not among the bar's entries.
    QStringList bar;
    QAccessibleInterface *menuBar = accessible(form->menuBar());
    for (int i = 0; i < menuBar->childCount(); ++i)
        bar << menuBar->child(i)->text(QAccessible::Name);
    // The names come without the "&" that menus() sees in the same captions. A reader must not be
    // given the access key's mark as part of the name.
    QCOMPARE(bar, (QStringList{"Настройки", "Операции", "Адресная книга", "Выход"}));
    QStringList whole;
    collectTree(accessible(form), whole);
    QVERIFY2(!whole.join(u'\n').contains(QStringLiteral("mnuMain")), qPrintable(whole.join(u'\n')));

    // The address book: column headers from the captions, though no header
    // is shown; its commands are push buttons named by their captions.
    Form3 *book = form->dialogs()->addressBookWindow();
    // The window has no parent and could pass for an ordinary one, so its role has to be reported
    // as a dialog.
    QCOMPARE(accessible(book)->role(), QAccessible::Dialog);
    QCOMPARE(accessible(book)->text(QAccessible::Name), QStringLiteral("Адресная книга"));
    auto *grid = book->findChild<FixedRowGrid *>(QStringLiteral("MSGrid"));
    // Null when the grid does not present itself as a table; without this interface a reader could
    // not announce the column of a cell.
    QAccessibleTableInterface *table = accessible(grid)->tableInterface();
    QVERIFY(table);
    const QStringList headers{"№", "Имя", "Фамилия", "Сотовый телефон", "E-mail адрес"};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(table->columnDescription(c), headers[c]);
    QCOMPARE(grid->visualRect(grid->model()->index(0, 0)).topLeft(), QPoint(0, 0));  // no header shown
    const QStringList commands{"добавить", "удалить", "сохранить", "выбрать абонента", "закрыть форму"};
    // The names and the captions are in different orders and are not paired: each label must be a
    // button whose caption is one of the five, and no more is asked.
    for (const char *name : {"Label10", "Label6", "Label8", "Label9", "Label7"}) {
        QAccessibleInterface *iface = accessible(book->findChild<CommandLabel *>(QLatin1String(name)));
        QCOMPARE(iface->role(), QAccessible::Button);
        QVERIFY(commands.contains(iface->text(QAccessible::Name)));
    }
    // No text box at all, not even a hidden one that a reader could meet.
    QStringList bookTree;
    collectTree(accessible(book), bookTree);
    // The same "number:" form that collectTree() writes. A hidden text box has it too, behind the
    // word "hidden", so the filter finds both kinds.
    const QString editable = QStringLiteral("%1:").arg(int(QAccessible::EditableText));
    QVERIFY2(bookTree.filter(editable).isEmpty(), qPrintable(bookTree.join(u'\n')));

    // The profile and the add-subscriber window: each box by its caption.
    form->findChild<QAction *>(QLatin1String(Form1Names::Profile))->trigger();
    QTRY_VERIFY(form->dialogs()->profileWindow() && form->dialogs()->profileWindow()->isVisible());
    Form2 *profile = form->dialogs()->profileWindow();
    const QList<QPair<const char *, QString>> profileBoxes{{"Text1", "Имя"},
                                                           {"Text2", "Фамилия"},
                                                           {"Text3", "Отчество"},
                                                           {"Text4", "E-mail"},
                                                           {"Text5", "Сотовый телефон"}};
    // The name must come from the caption beside the box, since a line edit with no label tied to
    // it has nothing useful to announce.
    for (const auto &[box, caption] : profileBoxes)
        QCOMPARE(accessibleName(profile, box), caption);
    QCOMPARE(accessible(profile->findChild<CommandLabel *>(QLatin1String(Form2Names::Save)))->role(),
             QAccessible::Button);

    form->findChild<QAction *>(QLatin1String(Form1Names::AddSubscriber))->trigger();
    QTRY_VERIFY(form->dialogs()->addSubscriberWindow() && form->dialogs()->addSubscriberWindow()->isVisible());
    Form4 *add = form->dialogs()->addSubscriberWindow();
    const QList<QPair<const char *, QString>> addBoxes{
        {"Text1", "Имя"}, {"Text2", "Фамилия"}, {"Text3", "Сотовый телефон"}, {"Text4", "E-mail адрес"}};
    for (const auto &[box, caption] : addBoxes)
        QCOMPARE(accessibleName(add, box), caption);
    QAccessibleInterface *addCommand = accessible(add->findChild<CommandLabel *>(QLatin1String(Form4Names::Add)));
    QCOMPARE(addCommand->role(), QAccessible::Button);
    QCOMPARE(addCommand->text(QAccessible::Name), QStringLiteral("добавить абонента"));
}

void TestForm1::mCleanTurnsOverAndStartsChecked()
{
    Form1 *form = start();
    QCOMPARE(form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean)),
             form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean)));
    // Second entry of the menu, counted from 0. value() returns null when the menu is shorter, so
    // a missing entry fails the comparison and does not end the test program.
    QCOMPARE(form->findChild<QMenu *>(QLatin1String(Form1Names::SetupMenu))->actions().value(1),
             form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean)));
    QVERIFY(form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean))->isChecked());
    // The mark starts on, so three triggers give off, on, off. The run ends with the mark off,
    // which the restart below depends on.
    const QList<bool> expected{false, true, false};
    for (bool state : expected) {
        form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean))->trigger();
        QCOMPARE(form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean))->isChecked(), state);
    }
    // The next run starts checked, whatever the last one left.
    closeForm();
    // The window just closed had the mark off, over the same folder. Had the state been stored
    // anywhere there, this second start would show it off.
    form = start();
    QVERIFY(form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean))->isChecked());
}

void TestForm1::informationPageAfterFirstPaint()
{
    // Built without showing it, so the two connections and the spy are in place before the first
    // paint, and the checks that nothing has been made too early have a moment in which to run.
    Form1 *form = start(false);
    QStringList order;
    connect(form, &Form1::firstPainted, form, [&] { order << "paint"; });
    connect(form, &Form1::browserCreated, form, [&] { order << "browser"; });
    QSignalSpy loaded(form, &Form1::informationPageLoaded);
    // Before the first paint the panel shows the label alone, and nothing
    // the first frame does not need is made: no tray icon (it asks the
    // session bus), no network manager (the send makes its own when it
    // first sends, the light panel its own with the panel).
    QVERIFY(!form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel)));
    QCOMPARE(form->findChildren<QSystemTrayIcon *>().size(), 0);
    QCOMPARE(form->findChildren<QNetworkAccessManager *>().size(), 0);
    form->show();

    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
    QCOMPARE(loaded[0][0].toBool(), true);
    // The list is filled by the two signals themselves, so it proves the order and not only that
    // both came: first the window on screen, then the panel.
    QCOMPARE(order, (QStringList{"paint", "browser"}));
    QVERIFY(form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray)));
    QVERIFY(!form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->isVisible());
    // The address is built from the server's base, whose port is known only while the test runs.
    QCOMPARE(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->url(),
             m_server->baseUrl().resolved(QUrl("/content.html")));
    QVERIFY(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible());
    // Exactly one request: making the panel and showing it must not each start a load.
    QCOMPARE(m_server->getCount("/content.html"), 1);
    QVERIFY(PanelTextContains(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel)),
                              QStringLiteral("Первая версия страницы")));
}

void TestForm1::serverDownShowsOwnNotice_data()
{
    QTest::addColumn<QString>("failure");  // down, error
    QTest::newRow("server down") << "down";
    QTest::newRow("server error 500") << "error";
}

void TestForm1::serverDownShowsOwnNotice()
{
    QFETCH(QString, failure);
    // Set before the window is built. Stopped, the server refuses the connection; in the other
    // mode it answers with a failure. The two fail at different stages and must end in the same
    // notice.
    if (failure == "down")
        m_server->stop();
    else
        m_server->setMode(TestServer::Mode::ServerError);
    // Watched before the window is shown: a refused load can end within
    // the wait for the first paint.
    Form1 *form = start(false);
    m_boxes.clear();  // the first-start notice
    QSignalSpy loaded(form, &Form1::informationPageLoaded);
    QVERIFY(showForm());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
    QCOMPARE(loaded[0][0].toBool(), false);
    // Our Russian notice in the panel, no box, the view shown.
    QString text;
    QVERIFY2(PanelTextContains(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel)),
                               QStringLiteral("Не удалось получить полезную информацию с сервера"), 30000, &text),
             qPrintable(text));
    // The notice has to name the key that tries again, which is the only help the user gets, since
    // no box appears.
    QVERIFY2(text.contains(QStringLiteral("Ctrl+R")), qPrintable(text));
    // The panel keeps the page's own address although it shows the program's text, so the notice
    // does not pass for a page from elsewhere.
    QCOMPARE(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->url(),
             m_server->baseUrl().resolved(QUrl("/content.html")));
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible());
    // Only one notice: its own showing is no second load.
    QTest::qWait(300);
    // The notice is itself put into the panel. If that counted as a load, a second signal would
    // come within the 300 ms, and a failure could go on to cause further notices.
    QCOMPARE(loaded.size(), 1);
    // The program runs on.
    form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean))->trigger();
    QVERIFY(!form->findChild<QAction *>(QLatin1String(ComposeAreaNames::Clean))->isChecked());
    QVERIFY(form->isVisible());
}

// The notice says Ctrl+R retries: it does, once the server is back.
void TestForm1::reloadAfterNoticeShowsPage()
{
    m_server->setMode(TestServer::Mode::ServerError);
    Form1 *form = start(false);
    QSignalSpy loaded(form, &Form1::informationPageLoaded);
    QVERIFY(showForm());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
    QCOMPARE(loaded[0][0].toBool(), false);

    m_server->setMode(TestServer::Mode::Ok);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // Sent to the phone box and not to the window, because that is where the user would be typing.
    // The window had to be made active first, or the shortcut would not fire.
    QTest::keyClick(form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone)), Qt::Key_R,
                    Qt::ControlModifier);
    // The second result comes only after the reload's pause of two seconds and the load itself,
    // which the long limit covers.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 30000);
    QCOMPARE(loaded[1][0].toBool(), true);
    QString text;
    QVERIFY2(PanelTextContains(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel)),
                               QStringLiteral("Первая версия страницы"), 30000, &text),
             qPrintable(text));
    // The page replaces the notice completely; finding the page's text alone would not rule out
    // that the old notice is still there.
    QVERIFY(!text.contains(QStringLiteral("Ctrl+R")));
}

// Anything holding the main window's id (a tray, a window manager, an
// accessibility tool) keeps it: the panel's view does not make Qt create
// the window anew when it first appears.
void TestForm1::nativeWindowKeptWhenPanelAppears()
{
    Form1 *form = start(false);
    QSignalSpy loaded(form, &Form1::informationPageLoaded);
    QVERIFY(showForm());
    // Taken once the window is shown and before the page is loaded, so the comparison covers the
    // time in which the panel appears.
    const WId before = form->winId();
    QWindow *window = form->windowHandle();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
    // A window could also be made anew a little after the load has ended, when the view first
    // draws, so the test gives it half a second more.
    QTest::qWait(500);
    QCOMPARE(form->windowHandle(), window);
    QCOMPARE(form->winId(), before);
    // A child view that draws through the graphics card can make Qt switch the whole top-level
    // window to another surface type and create the native window again. A raster surface shows
    // that the panel did not force this.
    QCOMPARE(window->surfaceType(), QSurface::RasterSurface);
}

// A stopped server is a column of its own, because it is not one of the server's modes: it answers
// nothing and refuses connections.
void TestForm1::reloadHidesViewForThePause_data()
{
    QTest::addColumn<TestServer::Mode>("mode");
    QTest::addColumn<bool>("down");
    QTest::newRow("server answers") << TestServer::Mode::Ok << false;
    QTest::newRow("server hangs") << TestServer::Mode::Hang << false;
    QTest::newRow("server down") << TestServer::Mode::Ok << true;
}

void TestForm1::reloadHidesViewForThePause()
{
    QFETCH(TestServer::Mode, mode);
    QFETCH(bool, down);

    Form1 *form = start();
    QVERIFY(waitForWebBrowser());
    // Changed only after the panel has come up, so that in every row the reload starts from a
    // window that has its panel.
    m_server->setMode(mode);
    if (down)
        m_server->stop();

    QList<bool> hidden;
    QElapsedTimer clock;
    // Early, in the middle and just before the end of a pause of 2000 ms. The timers are set
    // before the reload starts, so all three fall within it, and a view that flickers back early
    // is caught.
    for (int at : {100, 1000, 1900}) {
        QTimer::singleShot(at, Qt::PreciseTimer, form, [&] {
            hidden << (!form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible()
                       && form->findChild<QLabel *>(QLatin1String(Form1Names::InfoWaiting))->isVisible());
        });
    }
    clock.start();
    form->findChild<QAction *>(QLatin1String(Form1Names::Reload))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible(), 10000);
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(hidden, (QList<bool>{true, true, true}));
    // The pause lasts its full time however the server behaves: a quick answer does not shorten
    // it, and a refused connection does not end it.
    QVERIFY2(elapsed >= 2000, qPrintable(QString::number(elapsed)));
    QVERIFY(form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible());
    if (mode == TestServer::Mode::Hang)
        QVERIFY(m_server->getCount("/content.html") >= 1);
}

void TestForm1::reloadEndsOnFreshPage_data()
{
    QTest::addColumn<bool>("followLink");
    QTest::addColumn<bool>("cacheable");
    QTest::newRow("on the page") << false << false;
    QTest::newRow("after following a link") << true << false;
    QTest::newRow("page cacheable for an hour") << false << true;
    QTest::newRow("cacheable, after a link") << true << true;
}

void TestForm1::reloadEndsOnFreshPage()
{
    QFETCH(bool, followLink);
    QFETCH(bool, cacheable);
    if (cacheable) {
        // The third argument goes into the reply's header, so the CR LF within it starts a second
        // header line. It allows the page to be kept for 3600 seconds, and it must be set before
        // the first load, since that is the copy a cache would hold.
        m_server->setPage("/content.html", FirstPage, "text/html; charset=utf-8\r\nCache-Control: max-age=3600");
    }
    Form1 *form = start(false);
    QSignalSpy loaded(form, &Form1::informationPageLoaded);
    QVERIFY(showForm());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
    InfoPanel *view = form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel));

    // The link brings the panel to another page, and its load counts as the second. Waiting for
    // both the address and the signal means that nothing is still running when the reload begins.
    if (followLink) {
        QVERIFY(ClickLink(view, QStringLiteral("другая")));
        QTRY_COMPARE_WITH_TIMEOUT(view->url().path(), QStringLiteral("/other.html"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 30000);
    }
    // Taken after all earlier loads, so any later rise can only come from the reload.
    const int getsBefore = m_server->getCount("/content.html");
    m_server->setPage("/content.html", SecondPage,
                      cacheable ? "text/html; charset=utf-8\r\nCache-Control: max-age=3600"
                                : "text/html; charset=utf-8");

    form->findChild<QAction *>(QLatin1String(Form1Names::Reload))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 10000);
    // Two waits, because the view is shown at the end of the pause and the page may still be
    // loading by then.
    QTRY_VERIFY_WITH_TIMEOUT(!view->isLoading(), 30000);
    // After a followed link a plain reload would fetch /other.html again. The command must go back
    // to the information page itself.
    QCOMPARE(view->url().path(), QStringLiteral("/content.html"));
    // Proves that the page came from the server: with a copy valid for an hour, a cache could
    // answer without any request, and the count would not move.
    QVERIFY(m_server->getCount("/content.html") > getsBefore);
    QVERIFY(PanelTextContains(view, QStringLiteral("Вторая версия страницы")));
}

// With the journal off the outcome and reason columns are not read, because the test returns once
// it has seen that nothing was written.
void TestForm1::journalRecordsEachAttempt_data()
{
    QTest::addColumn<TestServer::Mode>("mode");
    QTest::addColumn<bool>("keep");  // "Вести журнал отправки"
    QTest::addColumn<SendOutcome>("outcome");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("status");

    using M = TestServer::Mode;
    QTest::newRow("delivered") << M::Ok << true << SendOutcome::Delivered << u"Шлюз ответил: 200 OK"_s
                               << ComposeArea::kDelivered;
    QTest::newRow("not sent") << M::ServerError << true << SendOutcome::NotSent
                              << u"Шлюз ответил: 500 Internal Server Error"_s << ComposeArea::kNotSent;
    // The connection breaks with the request already on its way, so nobody can say whether the
    // message went out. This must not be recorded as not sent, as the reply with status 500 is.
    QTest::newRow("unknown") << M::Close << true << SendOutcome::Unknown << u"Соединение со шлюзом разорвано"_s
                             << ComposeArea::kUnknown;
    QTest::newRow("journal off") << M::Ok << false << SendOutcome::Delivered << QString() << ComposeArea::kDelivered;
}

void TestForm1::journalRecordsEachAttempt()
{
    QFETCH(TestServer::Mode, mode);
    QFETCH(bool, keep);
    QFETCH(SendOutcome, outcome);
    QFETCH(QString, reason);
    QFETCH(QString, status);

    Form1 *form = start();
    if (!keep) {
        auto *item = form->findChild<QAction *>(QLatin1String(Form1Names::KeepJournal));
        QVERIFY(item && item->isChecked());
        item->trigger();  // nothing written yet: nothing to ask
        // The setting is read back from the folder, so this shows that it was stored at once and
        // will already hold for the send below.
        QVERIFY(!JournalEnabled(m_folder));
    }
    m_server->setMode(mode);
    ComposeArea *c = form->findChild<ComposeArea *>(QLatin1String(ComposeAreaNames::Area));
    form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setText("+7 333");
    form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name))->setText("Иван");
    form->findChild<MessageEdit *>(QLatin1String(ComposeAreaNames::Message))->setPlainText("Привет\nпока");
    // One second is taken off so that a time stored without its fraction still passes: a send at
    // 12:00:05.7 recorded as 12:00:05 would otherwise lie before the start.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The delivered status does not last, as the waiting text replaces it after a while. The test
    // therefore collects every state and searches the list, where a look at the label could come
    // too late.
    QStringList states;
    connect(c, &ComposeArea::statusChanged, form, [&](const QString &text) { states << text; });
    form->findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send))->click();
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(status), 20000);

    // The records are written by the sender's worker, in their own time.
    Journal::ReadResult read;
    const bool complete = QTest::qWaitFor(
        [&] {
            // Read from disk anew at each try. One record alone is not enough: an attempt is
            // written when it begins and completed later, so a read in between finds it
            // unfinished.
            read = Journal(m_folder).read();
            return read.records.size() == 1 && read.records.first().completed;
        },
        keep ? 10000 : 300);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    if (!keep) {
        QVERIFY(read.records.isEmpty());
        return;
    }
    QVERIFY(complete);
    QCOMPARE(read.records.size(), 1);
    const JournalRecord &r = read.records.first();
    QCOMPARE(r.phone, u"+7 333"_s);
    QCOMPARE(r.name, u"Иван"_s);
    // The box holds a bare line feed, and the journal stores CR LF.
    QCOMPARE(r.text, u"Привет\r\nпока"_s);
    QVERIFY(r.completed);
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(r.reason, reason);
    QVERIFY(r.time >= before && r.time <= QDateTime::currentDateTime());
    // The time is stored with the local offset. The same instant written in UTC would pass the
    // check above and fail here.
    QCOMPARE(r.time.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
}

// Started during another's wait, a reload or a send finishes first; the
// other then goes on, as when each waited inside the other.
void TestForm1::reloadAndSendNest_data()
{
    QTest::addColumn<QString>("first");  // "reload" or "send"
    QTest::addColumn<QString>("second");
    QTest::newRow("reload during the reload's pause") << "reload"
                                                      << "reload";
    QTest::newRow("send during the reload's pause") << "reload"
                                                    << "send";
    QTest::newRow("reload during the send's wait") << "send"
                                                   << "reload";
}

void TestForm1::reloadAndSendNest()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    Form1 *form = start();
    QVERIFY(waitForWebBrowser());
    ComposeArea *c = form->findChild<ComposeArea *>(QLatin1String(ComposeAreaNames::Area));
    form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setText("7333");
    form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name))->setText("Иван");
    form->findChild<MessageEdit *>(QLatin1String(ComposeAreaNames::Message))->setPlainText("Привет");
    // The answer takes a second: the reload comes while the send waits.
    m_server->setAnswerDelay(first == "send" ? 1000ms : 0ms);

    QElapsedTimer clock;
    QStringList events;
    // The test has waited for the panel, so the list starts from a visible view and the first
    // entry about it can only be that it was hidden.
    bool shown = true;
    // Writes an entry only when the view differs from the last look. The timer can therefore ask
    // every 5 ms, and the list still holds nothing but the changes, in their order.
    auto look = [&] {
        if (form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible() != shown)
            events << ((shown = form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible())
                           ? u"view shown"_s
                           : u"view hidden"_s);
    };
    // The view as each state comes, and in between.
    connect(c, &ComposeArea::statusChanged, form, [&](const QString &text) {
        // The view is looked at before the status is written. A change since the timer's last tick
        // would otherwise be listed after a status that it came before.
        look();
        events << text;
    });
    auto *watcher = new QTimer(form);
    connect(watcher, &QTimer::timeout, form, look);
    watcher->start(5);
    auto run = [&](const QString &what) {
        if (what == "reload")
            form->findChild<QAction *>(QLatin1String(Form1Names::Reload))->trigger();
        else
            form->findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send))->click();
    };
    clock.start();
    run(first);
    // The second action comes half a second after the first was given, while the first is still
    // waiting: the reload's pause lasts two seconds, and the gateway's answer one.
    QTimer::singleShot(500, form, [&] { run(second); });
    // The second action starts at 500 ms, so being past 1000 makes sure it has begun. Before that,
    // a visible view and no running send could also mean that it was not started yet.
    QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 1000
                                 && form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible()
                                 && !c->passRunning(),
                             20000);
    const qint64 elapsed = clock.elapsed();
    // Ten ticks of the watching timer, so that the last change of the view is in the list before
    // it is compared.
    QTest::qWait(50);

    const QString D = ComposeArea::kDelivered, S = ComposeArea::kSending, W = ComposeArea::kWaiting;
    if (first == "reload" && second == "reload") {
        // Shown at the end of the second pause, not of the first.
        QCOMPARE(events, (QStringList{u"view hidden"_s, u"view shown"_s}));
        // The second pause starts at 500 ms and takes 2000 in full, which makes 2500. Had the
        // first pause shown the view, it would have been back at 2000.
        QVERIFY2(elapsed >= 2500, qPrintable(QString::number(elapsed)));
    } else if (first == "reload") {
        // The send's whole pass, hold and clearing included, then the view.
        QCOMPARE(events, (QStringList{u"view hidden"_s, S, D, W, u"view shown"_s}));
        // The send starts at 500 ms, which leaves at least 3000 for its pass. That is longer than
        // the rest of the reload's pause, so the view is held back by the send and not by the
        // pause.
        QVERIFY2(elapsed >= 3500, qPrintable(QString::number(elapsed)));
        // The phone is emptied after delivery because the mark for clearing the form is on by
        // default. This shows that the pass ran to its end inside the reload.
        QCOMPARE(form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text(), QString());
    } else {
        // The request ends during the reload's pause; the send shows it after.
        QCOMPARE(events, (QStringList{S, u"view hidden"_s, u"view shown"_s, D, W}));
    }
}

void TestForm1::closeEndsEverything_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("close box") << "close box";
    QTest::newRow("mnuExit") << "mnuExit";
    QTest::newRow("tray Выход while hidden") << "MnuMainExit";
    QTest::newRow("session quit") << "quit";
}

void TestForm1::closeEndsEverything()
{
    QFETCH(QString, way);
    const QByteArray stored = DataFileBytes({"Иван", "", "", "", ""});
    // With a stored profile there is no first-start notice, and the same bytes serve at the end to
    // show that closing wrote nothing.
    QVERIFY(WriteBytes(DataFilePath(m_folder, ProfileFileName), stored));
    Form1 *form = start();
    form->findChild<QAction *>(QLatin1String(Form1Names::Profile))->trigger();
    form->findChild<QAction *>(QLatin1String(Form1Names::AddSubscriber))->trigger();
    QPointer<Form2> form2 = form->dialogs()->profileWindow();
    QPointer<Form4> form4 = form->dialogs()->addSubscriberWindow();
    QVERIFY(form2 && form4);
    QTRY_VERIFY(form2->isVisible() && form4->isVisible());
    // Unsaved changes in the profile window.
    auto *firstName = form2->findChild<QLineEdit *>("Text1");
    QVERIFY(firstName);
    // An edit that is never saved. Closing must neither ask about it nor write it.
    firstName->setText(QStringLiteral("Другое имя"));
    m_boxes.clear();

    if (way == "close box") {
        // Through the platform window, as the window manager's close arrives.
        QVERIFY(form->windowHandle()->close());
    } else if (way == "mnuExit") {
        form->findChild<QAction *>(QLatin1String(Form1Names::Exit))->trigger();
    } else if (way == "MnuMainExit") {
        // The window hidden in the tray, as the pop-up's command finds it.
        form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->show();
        form->hide();
        form->findChild<QAction *>(QLatin1String(Form1Names::TrayExit))->trigger();
    } else {
        // sendEvent() delivers the event before it returns and does not take it over, so it can
        // live on the stack and the checks can follow at once.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    }

    // Checked without waiting: by the time any of the four ways returns, the shutdown must have
    // begun and the window must be off the screen.
    QVERIFY(AppLifetime::isShuttingDown());
    QVERIFY(!form->isVisible());
    QVERIFY(!form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->isVisible());
    // Dialogs destroyed without their close handling: the add-subscriber
    // window would open the address book as it closes.
    QVERIFY(!form2);
    // Destroyed, not just hidden, since the QPointer is null. The 100 ms after this give an
    // address book opened by mistake the time to appear.
    QVERIFY(!form4);
    QTest::qWait(100);
    QVERIFY(!form->dialogs()->addressBookWindow());
    // A sweep over every top-level widget of the process, so a window that the test does not know
    // by name would be found as well.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " still on screen"));
    // Nothing asked, nothing saved.
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(ReadBytes(DataFilePath(m_folder, ProfileFileName)), stored);
    QVERIFY(!QFileInfo::exists(DataFilePath(m_folder, AddressBookFileName)));
}

// The program ends while a dialog's command shows its box: the click that
// runs the command is still being delivered to the window's label, so the
// window must not be pulled out from under it.
void TestForm1::closeWhileDialogBoxIsUp_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("boxTitle");
    QTest::newRow("address book saved") << "Form3"
                                        << "Label8"
                                        << "Сохранение данных";
    // The folder has no address book file, so the list holds nothing that could be deleted and the
    // command answers with its error box.
    QTest::newRow("address book, nothing to delete") << "Form3"
                                                     << "Label6"
                                                     << "Ошибка удаления записей";
    QTest::newRow("subscriber added") << "Form4"
                                      << "Label5"
                                      << "Запись данных";
}

void TestForm1::closeWhileDialogBoxIsUp()
{
    QFETCH(QString, window);
    QFETCH(QString, command);
    QFETCH(QString, boxTitle);

    Form1 *form = start();
    QWidget *dialog = nullptr;
    if (window == "Form3") {
        form->findChild<QAction *>(QLatin1String(Form1Names::LookUp))->trigger();
        dialog = form->dialogs()->addressBookWindow();
    } else {
        form->findChild<QAction *>(QLatin1String(Form1Names::AddSubscriber))->trigger();
        dialog = form->dialogs()->addSubscriberWindow();
        // The three boxes are filled so that the subscriber is accepted and the expected box
        // comes, and not a complaint about missing entries.
        for (const char *box : {"Text1", "Text2", "Text3"})
            dialog->findChild<QLineEdit *>(box)->setText(QStringLiteral("x"));
    }
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QPointer<QWidget> watched(dialog);
    auto *label = dialog->findChild<QLabel *>(command);
    QVERIFY(label);

    bool closedInBox = false;
    // Takes the place of init()'s handler and closes the main window from inside the box, while
    // the click is still being delivered. The flag makes this happen once, even if closing brings
    // up another box with the same title.
    SetMessageBoxHandler([&](const MessageBoxRecord &box) {
        m_boxes.append(box);
        if (box.title == boxTitle && !closedInBox) {
            closedInBox = true;
            form->close();
        }
    });
    QTest::mouseClick(label, Qt::LeftButton);

    // The click runs the command and its box before it returns, so the flag is already final here.
    // It also guards the other checks: with no box, nothing would have been closed at the right
    // moment.
    QVERIFY(closedInBox);
    QVERIFY(AppLifetime::isShuttingDown());
    QVERIFY(!form->isVisible());
    // Either is accepted, destroyed or only hidden, because the dialog's destruction may have to
    // wait until the click has been dealt with.
    QVERIFY(!watched || !watched->isVisible());
}

void TestForm1::closeDuringWaitAbandonsIt_data()
{
    QTest::addColumn<QString>("wait");
    QTest::newRow("send waiting for the gateway") << "send";
    QTest::newRow("pause after delivery") << "pause";
    QTest::newRow("reload pause") << "reload";
}

void TestForm1::closeDuringWaitAbandonsIt()
{
    QFETCH(QString, wait);
    Form1 *form = start();
    QVERIFY(waitForWebBrowser());
    form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setText("7333");
    form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name))->setText("Иван");
    form->findChild<MessageEdit *>(QLatin1String(ComposeAreaNames::Message))->setPlainText("Привет");

    QString statusAtClose;
    // Asks every 20 ms whether the wait under test has been reached, and then closes the window
    // from a timer, as a user would in the middle of it. poll and ready are copied into the inner
    // function because they end with this call, while the timer goes on ticking.
    auto closeWhen = [&](std::function<bool()> ready) {
        auto *poll = new QTimer(form);
        connect(poll, &QTimer::timeout, form, [&, poll, ready] {
            if (!ready())
                return;
            // Stopped before closing, so that the window is closed once, and the status noted is
            // the one from the moment of closing.
            poll->stop();
            statusAtClose = form->findChild<QLabel *>(QLatin1String(ComposeAreaNames::Status))->text();
            form->close();
        });
        poll->start(20);
    };

    if (wait == "send") {
        m_server->setMode(TestServer::Mode::Hang);
        // The gateway has received the request and will not answer in this mode, so the send is
        // certain to be waiting when the window closes.
        closeWhen([&] { return m_server->requestCount("POST") == 1; });
        form->findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send))->click();
    } else if (wait == "pause") {
        // The status for a delivered message stays up for a while before the form is cleared.
        // Seeing it means that this hold is running.
        closeWhen([&] {
            return form->findChild<QLabel *>(QLatin1String(ComposeAreaNames::Status))->text()
                == QStringLiteral("сообщение было успешно отправлено");
        });
        form->findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send))->click();
    } else {
        QElapsedTimer clock;
        clock.start();
        closeWhen([&] { return clock.elapsed() > 300; });
        form->findChild<QAction *>(QLatin1String(Form1Names::Reload))->trigger();
    }

    // The pass is abandoned where it stands.
    QTRY_VERIFY_WITH_TIMEOUT(AppLifetime::isShuttingDown(), 30000);
    // Time for a leftover timer or a late answer to change something, which the comparisons below
    // would then show.
    QTest::qWait(200);
    // Also shows that it was closeWhen() that closed the window, because nothing else fills this
    // text.
    QVERIFY(!statusAtClose.isEmpty());
    QCOMPARE(form->findChild<QLabel *>(QLatin1String(ComposeAreaNames::Status))->text(), statusAtClose);
    // In the row for the pause after delivery, the form was due to be cleared. The number and name
    // still standing prove that the rest of the pass was dropped.
    QCOMPARE(form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text(), QStringLiteral("7333"));
    QCOMPARE(form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name))->text(), QStringLiteral("Иван"));
    // The reload would have shown the panel at the end of its pause. After the close nothing may
    // bring it back.
    if (wait == "reload")
        QVERIFY(!form->findChild<InfoPanel *>(QLatin1String(Form1Names::Panel))->isVisible());
}

void TestForm1::journalResendFillsTheComposeArea()
{
    writeJournal(m_dir->path());
    start();
    m_boxes.clear();  // the profile's first-start notice
    // Text that the resend has to replace, so an untouched box cannot pass for a filled one.
    m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setText(QStringLiteral("что-то"));
    JournalWindow *window = openJournal(*m_form);
    QVERIFY(window);
    // The search ignores case, so "привет" finds "Привет, мир" and leaves that attempt alone in
    // the list for the command to act on.
    window->findChild<QLineEdit *>(QLatin1String(JournalWindowNames::Search))->setText(QStringLiteral("привет"));
    const int requests = m_server->requestCount("POST");
    QTest::mouseClick(window->findChild<CommandLabel *>(QLatin1String(JournalWindowNames::Resend)), Qt::LeftButton);
    QCOMPARE(m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text(),
             QStringLiteral("+79001112233"));
    QCOMPARE(m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name))->text(), QStringLiteral("Иван"));
    QCOMPARE(m_form->findChild<MessageEdit *>(QLatin1String(ComposeAreaNames::Message))->messageText(),
             QStringLiteral("Привет, мир\r\nвторая строка"));
    // The journal window closes after handing its message over, and the focus must end on the send
    // button, so that one key press sends it.
    QTRY_VERIFY(!m_form->dialogs()->journalWindow());
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget *>(m_form->findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send))));
    // Nothing was sent.
    QTest::qWait(200);
    QCOMPARE(m_server->requestCount("POST"), requests);
    QCOMPARE(m_form->findChild<QLabel *>(QLatin1String(ComposeAreaNames::Status))->text(), ComposeArea::kWaiting);

    // Enter on a row does the same, for that row. Its outcome is unknown:
    // asked first, and on Нет nothing moves and the window stays.
    QVERIFY(m_questions.isEmpty());
    window = openJournal(*m_form);
    QVERIFY(window);
    auto *grid = window->findChild<FixedRowGrid *>(QLatin1String(JournalWindowNames::Grid));
    grid->setFocus();
    // A new window has no search text and lists all four attempts, newest first: row 0 is the
    // interrupted one and row 1 the one to +78120000000, whose outcome is unknown.
    grid->selectRow(1);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(m_questions[0].text,
             QStringLiteral("Предыдущее сообщение этому адресату, возможно, дошло. Отправить ещё раз?"));
    // Still the number from the first resend, because the answer was "no". The window stays open
    // too, so the same row can be tried again with the other answer.
    QCOMPARE(m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text(),
             QStringLiteral("+79001112233"));
    QVERIFY(window->isVisible());
    m_answer = true;
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(m_questions.size(), 2);
    QCOMPARE(m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text(),
             QStringLiteral("+78120000000"));
    QCOMPARE(m_form->findChild<MessageEdit *>(QLatin1String(ComposeAreaNames::Message))->messageText(),
             QStringLiteral("tab\there"));
    QTRY_VERIFY(!m_form->dialogs()->journalWindow());
    // Said once: the send button does not ask again.
    m_form->findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send))->click();
    // One request more than before the first resend, so the two resends themselves sent nothing
    // and only the button did.
    QTRY_COMPARE(m_server->requestCount("POST"), requests + 1);
    QCOMPARE(m_questions.size(), 2);
}

void TestForm1::keepJournalItem()
{
    writeJournal(m_dir->path());
    const QString ini = m_dir->filePath(SettingsFileName);
    start();
    m_boxes.clear();  // the profile's first-start notice
    QAction *item = m_form->findChild<QAction *>(QLatin1String(Form1Names::KeepJournal));
    QVERIFY(item->isCheckable());
    QVERIFY(item->isChecked());  // on by default
    // Third entry of the menu, counted from 0, after the profile and the mark for clearing the
    // form.
    QCOMPARE(m_form->findChild<QMenu *>(QLatin1String(Form1Names::SetupMenu))->actions().value(2), item);

    // Off: asked whether to delete; "no" keeps the journal.
    m_answer = false;
    // The journal has records, which is why turning it off asks a question. In
    // journalRecordsEachAttempt() it is still empty, and the same command asks nothing.
    item->trigger();
    QVERIFY(!item->isChecked());
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(m_questions[0].text.contains(QStringLiteral("Удалить записи, сделанные раньше?")));
    QVERIFY(!JournalEnabled(m_dir->path()));
    QVERIFY(ReadBytes(ini).contains("enabled=false"));
    // All four, the unfinished one included: turning the journal off stops new records and leaves
    // the old ones alone.
    QCOMPARE(Journal(m_dir->path()).read().records.size(), 4);

    // Remembered: the next run starts with it off.
    closeForm();
    start();
    m_boxes.clear();  // the profile's first-start notice
    QVERIFY(!m_form->findChild<QAction *>(QLatin1String(Form1Names::KeepJournal))->isChecked());
    // On again asks nothing.
    m_form->findChild<QAction *>(QLatin1String(Form1Names::KeepJournal))->trigger();
    QVERIFY(m_form->findChild<QAction *>(QLatin1String(Form1Names::KeepJournal))->isChecked());
    // Still the one question from before, as there is nothing to decide when the journal is turned
    // on.
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(JournalEnabled(m_dir->path()));

    // Off with "yes": the journal is emptied.
    m_answer = true;
    m_form->findChild<QAction *>(QLatin1String(Form1Names::KeepJournal))->trigger();
    QCOMPARE(m_questions.size(), 2);
    // The records are removed and the setting is off as well: the answer decides only about the
    // records, not about whether the journal stops.
    QCOMPARE(Journal(m_dir->path()).read().records.size(), 0);
    QVERIFY(!JournalEnabled(m_dir->path()));
    QVERIFY(m_boxes.isEmpty());
}

void TestForm1::keepJournalItemRefused()
{
    // A folder where the settings file should be: the change cannot be
    // stored, the user is told, and the mark shows what holds.
    QVERIFY(QDir(m_dir->path()).mkdir(SettingsFileName));
    start();
    m_boxes.clear();  // the profile's first-start notice
    QVERIFY(m_form->findChild<QAction *>(QLatin1String(Form1Names::KeepJournal))->isChecked());
    m_form->findChild<QAction *>(QLatin1String(Form1Names::KeepJournal))->trigger();
    // trigger() flips the mark before the command runs, so it must be put back when storing fails.
    // Otherwise the menu would say off while records were still being written.
    QVERIFY(m_form->findChild<QAction *>(QLatin1String(Form1Names::KeepJournal))->isChecked());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].icon, MessageIcon::Critical);
    QVERIFY(m_boxes[0].text.contains(QStringLiteral("Настройка не сохранена.")));
    // The offer to delete the old records comes only after the setting is stored, so a failed
    // change cannot cost the user the journal.
    QVERIFY(m_questions.isEmpty());
}

// Ctrl+M opens the several-recipients window with the main window's sender
// and text, which it follows; the address book's "отправить выбранным" adds
// rows to it; while it sends, the main window sends too, and the tray's tip
// tells how far it has got.
void TestForm1::mailingFromTheMainWindow()
{
    // The first and third numbers are the same once blanks, brackets and hyphens are dropped: both
    // become +79001112233. Three entries therefore have to give two recipients.
    QVERIFY(AppendAddressBookEntries(m_folder,
                                     {{u"Иван"_s, u"Петров"_s, u"+7 (900) 111-22-33"_s, QString()},
                                      {u"Мария"_s, QString(), u"+79004445566"_s, QString()},
                                      {u"Дубль"_s, QString(), u"+7 900 111 22 33"_s, QString()}}));
    // Slow enough that the first answer is still outstanding while the tray's tip is read and the
    // main window's own send is started.
    m_server->setAnswerDelay(200ms);
    Form1 *form = start();
    form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name))->setText(u"Ольга"_s);
    auto *message = form->findChild<MessageEdit *>(QLatin1String(ComposeAreaNames::Message));
    message->setPlainText(u"Собрание в 18:00\nне опаздывайте"_s);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // The key goes to the widget that has the focus, as a real key press would, or to the window
    // itself when none has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form, Qt::Key_M, Qt::ControlModifier);
    MailingWindow *window = form->dialogs()->mailingWindow();
    QVERIFY(window);
    auto *text = window->findChild<QPlainTextEdit *>(QLatin1String(MailingWindowNames::Text));
    QCOMPARE(window->findChild<QLabel *>(QLatin1String(MailingWindowNames::Sender))->text(), u"Ольга"_s);
    QCOMPARE(text->toPlainText(), u"Собрание в 18:00\nне опаздывайте"_s);
    // Changed while the other window is open, so the text there must follow and not just be copied
    // when the window opens.
    message->setPlainText(u"Собрание в 19:00"_s);
    QCOMPARE(text->toPlainText(), u"Собрание в 19:00"_s);

    // The whole book from its window: the duplicate number merged.
    form->findChild<QAction *>(QLatin1String(Form1Names::LookUp))->trigger();
    Form3 *book = form->dialogs()->addressBookWindow();
    QVERIFY(book);
    auto *grid = book->findChild<FixedRowGrid *>(QLatin1String(Form3Names::Grid));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(book->findChild<CommandLabel *>(QLatin1String(Form3Names::SendSelected)), Qt::LeftButton);
    // The selection goes into the window that is already open. A second one would split the
    // recipients over two lists.
    QCOMPARE(form->dialogs()->mailingWindow(), window);
    QCOMPARE(window->mailing()->rowCount(), 2);

    QTest::mouseClick(window->findChild<CommandLabel *>(QLatin1String(MailingWindowNames::Send)), Qt::LeftButton);
    QTRY_COMPARE(m_server->requestCount("POST"), 1);
    // The server has the first request but holds its answer back for 200 ms, so no recipient is
    // done yet and the tip must read 0 of 2.
    QVERIFY(
        form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->toolTip().endsWith(u"Рассылка: 0 из 2"_s));
    form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setText(u"999"_s);
    QTest::mouseClick(form->findChild<QPushButton *>(QLatin1String(ComposeAreaNames::Send)), Qt::LeftButton);
    // Checked right after the click: the main window's send starts at once and does not queue
    // behind the mailing.
    QCOMPARE(form->findChild<QLabel *>(QLatin1String(ComposeAreaNames::Status))->text(), ComposeArea::kSending);
    QTRY_VERIFY(!window->mailing()->running());
    QTRY_COMPARE(form->findChild<QLabel *>(QLatin1String(ComposeAreaNames::Status))->text(), ComposeArea::kDelivered);
    // Two from the mailing and one from the main window. The duplicate number would have made it
    // four.
    QCOMPARE(m_server->requestCount("POST"), 3);
    QCOMPARE(window->mailing()->count(Mailing::State::Delivered), 2);
    QCOMPARE(form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->toolTip(), u" Telvoro "_s);  // over
    // Each sent the text as the main window held it.
    for (const HttpRequest &request : m_server->requests()) {
        // The server's list also holds the requests for the information page, so only the sends
        // are looked at. The main window's own send is among them and must end in the same text.
        if (request.method == "POST")
            QVERIFY2(request.body.endsWith(FormEncode(u"Собрание в 19:00") + "&sendsms"), request.body.constData());
    }
}

void TestForm1::minimiseWithoutTrayStaysInTaskbar()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this platform has a notification area; the tray test covers it");
    Form1 *form = start();
    form->showMinimized();
    // Hiding to the tray could come a little after minimising, so the test waits before it checks
    // that the window is still there.
    QTest::qWait(200);
    // Qt counts a minimised window as visible. A window hidden to the tray would fail this, and
    // without a notification area the user could not bring it back.
    QVERIFY(form->isVisible());
    QVERIFY(form->isMinimized());
    QVERIFY(!form->findChild<QSystemTrayIcon *>(QLatin1String(Form1Names::Tray))->isVisible());
    form->showNormal();
    QVERIFY(form->isVisible());
}

// README's keys table has every key of the main window's menus, its layout
// table every folder of src/ (and no routine of old that is gone), and the
// manual page every data file the program writes.
void TestForm1::docsNameTheKeysFilesAndFolders()
{
    const QDir top(QStringLiteral(TELVORO_SOURCE_DIR));
    QFile readme(top.filePath(u"README.md"_s));
    QFile manual(top.filePath(u"docs/man/telvoro.1"_s));
    // A test program run away from its sources cannot read these files. That says nothing about
    // the documents, so the test is skipped and does not fail.
    if (!readme.open(QIODevice::ReadOnly) || !manual.open(QIODevice::ReadOnly))
        QSKIP("the source tree is not at hand here");
    const QString readmeText = QString::fromUtf8(readme.readAll());
    const QString manualText = QString::fromUtf8(manual.readAll());

    // Building the window is enough to have its menus and their keys, so it is not shown.
    start(false);
    QStringList missing;
    for (QAction *action : m_form->findChildren<QAction *>()) {
        if (action->shortcut().isEmpty())
            continue;
        // The portable form is the same on every platform and in every language, for example
        // "Ctrl+R", so it can be compared with the text of the README.
        const QString key = action->shortcut().toString(QKeySequence::PortableText);
        // The bars on both sides demand a table cell of its own: "Ctrl+R" in running text, or as
        // part of a longer key, does not count.
        if (!readmeText.contains(u"| "_s + key + u" |"_s))
            missing << key + u" ("_s + action->text() + u')';
    }
    // All the gaps are named in one message. Passing this check also means that the list is empty
    // again, so the next two checks can go on using it.
    QVERIFY2(missing.isEmpty(), qPrintable(u"README's keys table lacks: "_s + missing.join(u", "_s)));

    const QString layout = readmeText.mid(readmeText.indexOf(u"### Layout"_s));
    // The folders are read from disk, so a new one under src/ fails this test until the table has
    // a row for it.
    for (const QString &folder : QDir(top.filePath(u"src"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!layout.contains(u"| `src/"_s + folder + u"` |"_s))
            missing << u"src/"_s + folder;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(u"README's layout table lacks: "_s + missing.join(u", "_s)));
    QVERIFY(!layout.left(layout.indexOf(u"## Licence"_s)).contains(u"`Pause`"_s));

    for (const QString &file : {ProfileFileName, AddressBookFileName, JournalFileName, SettingsFileName,
                                TemplatesFileName, OutboxFile::FileName, GroupsFileName}) {
        // ".I " is the manual page's mark for italics, so the file name must stand as an entry set
        // in italics and not merely somewhere in the text.
        if (!manualText.contains(u".I "_s + file))
            missing << file;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(u"telvoro(1) does not name: "_s + missing.join(u", "_s)));
}

// The Q_OBJECT class is defined in this source and not in a header, so moc's output has to be
// included after it, as the last line does; without that the program does not link.
TELVORO_APP_TEST_MAIN(TestForm1)

#include "tst_form1.moc"
