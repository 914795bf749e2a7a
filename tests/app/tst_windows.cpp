// The windows through a real window manager and real keys: run by
// tray-test.sh under Xvfb with openbox. Keys go through XTEST to the active
// window, as a user's do.

#include "appfixture.h"
#include "x11tools.h"

#include "addressbook/form3.h"
#include "addressbook/form4.h"
#include "app/dialogs.h"
#include "app/form1.h"
#include "contacts/contactimportwindow.h"
#include "core/applicationfolder.h"
#include "core/cp1251.h"
#include "groups/groupsfile.h"
#include "groups/groupswindow.h"
#include "gui/commandlabel.h"
#include "gui/messagebox.h"
#include "journal/journal.h"
#include "journal/journalwindow.h"
#include "mailing/bookpicker.h"
#include "mailing/grouppicker.h"
#include "mailing/mailingwindow.h"
#include "outbox/outboxwindow.h"
#include "outbox/sendlaterdialog.h"
#include "profile/form2.h"
#include "profile/profilefile.h"
#include "sending/composearea.h"
#include "support/testfiles.h"
#include "support/testserver.h"
#include "templates/templatesfile.h"
#include "templates/templateswindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace telvoro;

using namespace x11;

namespace {

const QByteArray Profile("Ivan\r\nPetrov\r\n\r\n\r\n\r\n");
const QByteArray Book("Anna|Petrova|7333|\r\n");

// The dialogs, and the keys of the main window's menu that open them.
enum Dialog { Profile2, AddressBook3, AddSubscriber4 };

// The program's own windows beside the three dialogs above.
enum OwnWindow {
    JournalOwn,
    MailingOwn,
    BookPickerOwn,
    ImportOwn,
    OutboxOwn,
    MissedOwn,
    SendLaterOwn,
    GroupsOwn,
    GroupPickerOwn,
    TemplatesOwn,
    TemplateEditorOwn
};

const char *openingKeys(int dialog)
{
    switch (dialog) {
    case Profile2:
        return "ctrl+p";
    case AddressBook3:
        return "ctrl+l";
    default:
        return "ctrl+Insert";
    }
}

QString focusName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>");
}

// Where TELVORO_SCREENSHOTS names a folder: the window with its frame as
// the screen shows it, for a look by eye.
void shoot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("TELVORO_SCREENSHOTS");
    if (folder.isEmpty() || !window)
        return;
    QTest::qWait(300);  // the last repaint on screen
    const QRect frame = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    shot.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace

class TestWindows : public QObject, private MainWindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogsAskForNoMinimiseOrMaximise_data();
    void dialogsAskForNoMinimiseOrMaximise();
    void openingAgainRestoresAMinimisedDialog_data();
    void openingAgainRestoresAMinimisedDialog();
    void profileByKeys();
    void addressBookByKeys();
    void addressBookNoticeBeforeTheWindowMaps();
    void addSubscriberByKeys();
    void pictureButtonByKeys();
    void menuKeysOnEnglishLayout_data();
    void menuKeysOnEnglishLayout();
    void titleBarsStayOnScreen();
    void longPathBoxShowsAllItsText();
    void templatesByKeys();
    void groupsByKeys();
    void listWindowsAtTheirDefaultSize();
    void commandLabelsHaveRoom_data();
    void commandLabelsHaveRoom();
    void triedAsANewUser();

private:
    QWidget *dialog(int which) const;
    // Opens a dialog with the main window's menu keys; null if it did not show.
    QWidget *openByKeys(int which);
    bool waitUntilActive(QWidget *window);
    // One of our own windows, opened the quickest way; null if it did not show.
    QWidget *openOwnWindow(int which);

    QStringList m_boxes;
};

void TestWindows::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server: run through tray-test.sh");
}

void TestWindows::init()
{
    QVERIFY(prepare());
    QVERIFY(WriteBytes(DataFilePath(m_dir->path(), ProfileFileName), Profile));
    QVERIFY(WriteBytes(DataFilePath(m_dir->path(), AddressBookFileName), Book));
    m_server->setPage("/content.html", "<html><body>info</body></html>");
    m_boxes.clear();
    SetMessageBoxHandler([this](const MessageBoxRecord &box) { m_boxes << box.title; });
    QVERIFY(openForm(formOptions()));
    QVERIFY(waitForWebBrowser());
    QVERIFY(waitUntilActive(m_form.get()));
}

void TestWindows::cleanup()
{
    stop();
}

QWidget *TestWindows::dialog(int which) const
{
    Dialogs *dialogs = m_form->dialogs();
    switch (which) {
    case Profile2:
        return dialogs->profileWindow();
    case AddressBook3:
        return dialogs->addressBookWindow();
    default:
        return dialogs->addSubscriberWindow();
    }
}

bool TestWindows::waitUntilActive(QWidget *window)
{
    // The window manager activates on its own time; asked again meanwhile.
    for (int attempt = 0; attempt < 10; ++attempt) {
        activate(window->winId());
        if (QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 1000))
            return true;
    }
    return false;
}

QWidget *TestWindows::openByKeys(int which)
{
    if (!waitUntilActive(m_form.get()))
        return nullptr;
    keys({QLatin1String(openingKeys(which))});
    if (!QTest::qWaitFor([&] { return dialog(which) && dialog(which)->isVisible(); }, 10000))
        return nullptr;
    QWidget *window = dialog(which);
    return waitForFocus(window) ? window : nullptr;
}

void TestWindows::dialogsAskForNoMinimiseOrMaximise_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("Form2") << int(Profile2);
    QTest::newRow("Form3") << int(AddressBook3);
    QTest::newRow("Form4") << int(AddSubscriber4);
}

// What the window asks of the window manager: a title and a close box, no
// minimise or maximise function or button. (openbox keeps its minimise
// button whatever a window asks, hence the next test.)
void TestWindows::dialogsAskForNoMinimiseOrMaximise()
{
    QFETCH(int, which);
    QWidget *window = openByKeys(which);
    QVERIFY(window);
    const QList<qulonglong> motif = cardinals(window->winId(), QStringLiteral("_MOTIF_WM_HINTS"));
    QVERIFY2(motif.size() >= 3, qPrintable(QString::number(motif.size())));
    constexpr qulonglong FunctionsGiven = 1, DecorationsGiven = 2;
    constexpr qulonglong FuncAll = 1, FuncMinimise = 8, FuncMaximise = 16, FuncClose = 32;
    constexpr qulonglong DecorAll = 1, DecorTitle = 8, DecorMinimise = 32, DecorMaximise = 64;
    QVERIFY(motif[0] & FunctionsGiven);
    QVERIFY(motif[0] & DecorationsGiven);
    QCOMPARE(motif[1] & (FuncAll | FuncMinimise | FuncMaximise), 0ULL);
    QVERIFY(motif[1] & FuncClose);
    QCOMPARE(motif[2] & (DecorAll | DecorMinimise | DecorMaximise), 0ULL);
    QVERIFY(motif[2] & DecorTitle);
    const QString allowed = run(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), hexId(window->winId()), QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
    QVERIFY2(!allowed.contains(QLatin1String("MAXIMIZE")), qPrintable(allowed));
    // No taskbar entry of its own.
    const QString type = run(QStringLiteral("xprop"),
                             {QStringLiteral("-id"), hexId(window->winId()), QStringLiteral("_NET_WM_WINDOW_TYPE")});
    QVERIFY2(type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")), qPrintable(type));
}

void TestWindows::openingAgainRestoresAMinimisedDialog_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("how");  // the way the window manager is asked
    QTest::newRow("Form2, minimised by the window manager") << int(Profile2) << "wm";
    QTest::newRow("Form3, minimised by the window manager") << int(AddressBook3) << "wm";
    QTest::newRow("Form4, minimised by the window manager") << int(AddSubscriber4) << "wm";
    QTest::newRow("Form3, minimised by the program") << int(AddressBook3) << "qt";
}

void TestWindows::openingAgainRestoresAMinimisedDialog()
{
    QFETCH(int, which);
    QFETCH(QString, how);
    QWidget *window = openByKeys(which);
    QVERIFY(window);
    const QPointer<QWidget> first(window);
    const WId id = window->winId();
    for (int round = 0; round < 2; ++round) {
        if (how == QLatin1String("wm"))
            run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), hexId(id)});
        else
            window->showMinimized();
        QTRY_COMPARE_WITH_TIMEOUT(wmState(id), QStringLiteral("Iconic"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 10000);

        // Opened again from the menu: the same window, shown and active.
        QVERIFY(waitUntilActive(m_form.get()));
        keys({QLatin1String(openingKeys(which))});
        QTRY_COMPARE_WITH_TIMEOUT(wmState(id), QStringLiteral("Normal"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mapState(id), QStringLiteral("IsViewable"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), id, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window, 10000);
        QVERIFY(!window->isMinimized());
        QCOMPARE(dialog(which), first.data());
    }
}

// Tab to "внести изменения", Space saves; Esc closes.
void TestWindows::profileByKeys()
{
    QWidget *form = openByKeys(Profile2);
    QVERIFY(form);
    QTRY_COMPARE(focusName(), QStringLiteral("Text2"));
    keys({"Tab", "Tab", "Tab", "Tab", "Tab"});
    QTRY_COMPARE(focusName(), QString::fromLatin1(Form2Names::Save));
    shoot(form, QStringLiteral("form2-label6-focused"));
    keys({"space"});
    QTRY_COMPARE(form->findChild<CommandLabel *>(QLatin1String(Form2Names::Save))->text(),
                 QStringLiteral("изменения внесены"));
    QCOMPARE(ReadBytes(DataFilePath(m_dir->path(), ProfileFileName)), Profile);  // saved as it was shown
    shoot(form, QStringLiteral("form2-saved"));
    const QPointer<QWidget> alive(form);
    keys({"Escape"});
    QTRY_VERIFY(!alive || !alive->isVisible());
    QVERIFY(m_boxes.isEmpty());
}

// The arrow picks the row, Tab reaches "выбрать абонента", Enter picks.
void TestWindows::addressBookByKeys()
{
    QWidget *form = openByKeys(AddressBook3);
    QVERIFY(form);
    QTRY_COMPARE(focusName(), QStringLiteral("MSGrid"));
    keys({"Tab", "Tab", "Tab", "Tab"});
    QTRY_COMPARE(focusName(), QString::fromLatin1(Form3Names::Pick));
    shoot(form, QStringLiteral("form3-label9-focused"));
    const QPointer<QWidget> alive(form);
    keys({"Return"});
    QTRY_VERIFY(!alive || !alive->isVisible());
    QCOMPARE(m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text(), QStringLiteral("7333"));
    QCOMPARE(m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->cursorPosition(), 0);

    // Opened again, closed with Esc.
    form = openByKeys(AddressBook3);
    QVERIFY(form);
    const QPointer<QWidget> again(form);
    keys({"Escape"});
    QTRY_VERIFY(!again || !again->isVisible());
    QVERIFY(m_boxes.isEmpty());
}

// The first-start notice comes while the window is still off screen; then
// the window opens centred over the main window.
void TestWindows::addressBookNoticeBeforeTheWindowMaps()
{
    QVERIFY(QFile::remove(DataFilePath(m_dir->path(), AddressBookFileName)));
    QStringList statesAtNotice;
    SetMessageBoxHandler([&](const MessageBoxRecord &box) {
        m_boxes << box.title;
        // As long as a real box would be up for a moment, with its loop.
        QTest::qWait(300);
        if (QWidget *form = dialog(AddressBook3))
            statesAtNotice << mapState(form->winId());
    });
    QWidget *form = openByKeys(AddressBook3);
    QVERIFY(form);
    QCOMPARE(m_boxes, QStringList({QStringLiteral("Первая загрузка Telvoro")}));
    QCOMPARE(statesAtNotice, QStringList({QStringLiteral("IsUnMapped")}));
    QTRY_COMPARE(mapState(form->winId()), QStringLiteral("IsViewable"));
    const QPoint offset = form->frameGeometry().center() - m_form->frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
}

// Typed, then "добавить абонента" with Enter; Esc closes and opens the book.
void TestWindows::addSubscriberByKeys()
{
    QWidget *form = openByKeys(AddSubscriber4);
    QVERIFY(form);
    QTRY_COMPARE(focusName(), QStringLiteral("Text1"));
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Olga")});
    keys({"Tab"});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Smirnova")});
    keys({"Tab"});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("8800")});
    keys({"Tab", "Tab"});
    QTRY_COMPARE(focusName(), QString::fromLatin1(Form4Names::Add));
    shoot(form, QStringLiteral("form4-label5-focused"));
    keys({"Return"});
    QTRY_COMPARE(ReadBytes(DataFilePath(m_dir->path(), AddressBookFileName)), Book + "Olga|Smirnova|8800|\r\n");
    QCOMPARE(m_boxes, QStringList{QStringLiteral("Запись данных")});
    const QPointer<QWidget> alive(form);
    keys({"Escape"});
    QTRY_VERIFY(!alive || !alive->isVisible());
    QTRY_VERIFY(m_form->dialogs()->addressBookWindow() && m_form->dialogs()->addressBookWindow()->isVisible());
}

// From the phone box, Tab reaches the picture; Space opens the book.
void TestWindows::pictureButtonByKeys()
{
    m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setFocus();
    QTRY_COMPARE(focusName(), QStringLiteral("txtPhone"));
    keys({"Tab"});
    QTRY_COMPARE(focusName(), QStringLiteral("Image1"));
    shoot(m_form.get(), QStringLiteral("form1-image1-focused"));
    keys({"space"});
    QTRY_VERIFY(m_form->dialogs()->addressBookWindow() && m_form->dialogs()->addressBookWindow()->isVisible());
}

void TestWindows::menuKeysOnEnglishLayout_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alt+Y: Настройки") << "alt+y"
                                      << "mnuSetup";
    QTest::newRow("Alt+J: Операции") << "alt+j"
                                     << "mmuOper";
    QTest::newRow("Alt+F: Адресная книга") << "alt+f"
                                           << "mnuAddressBook";
    QTest::newRow("F10: the first menu") << "F10"
                                         << "mnuSetup";
}

// With the layouts us,ru and the English one active, Alt with the key in
// the Russian access letter's place opens its menu; nothing is typed into
// the phone box.
void TestWindows::menuKeysOnEnglishLayout()
{
    QFETCH(QString, key);
    QFETCH(QString, menu);
    run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us,ru")});
    QVERIFY(waitUntilActive(m_form.get()));
    m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setFocus();
    QTRY_COMPARE(focusName(), QStringLiteral("txtPhone"));
    keys({key});
    auto *opened = m_form->findChild<QMenu *>(menu);
    QVERIFY(opened);
    QTRY_VERIFY_WITH_TIMEOUT(opened->isVisible(), 10000);
    shoot(m_form.get(), QStringLiteral("menu-") + menu);
    keys({"Escape"});
    QTRY_VERIFY(!opened->isVisible());
    QCOMPARE(m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->text(), QString());
}

// Run on a screen smaller than the main window too (640x480): the title
// bars are never above the screen's top nor left of its edge, and a window
// that fits is placed wholly on the screen. Every window but the main one
// fits a 640x480 screen: the journal, the outbox and the import preview are
// narrower there (and the preview lower).
void TestWindows::titleBarsStayOnScreen()
{
    const QRect available = m_form->screen()->availableGeometry();
    qInfo("screen %dx%d, available %d,%d %dx%d", m_form->screen()->size().width(), m_form->screen()->size().height(),
          available.x(), available.y(), available.width(), available.height());
    struct Shown
    {
        QWidget *window;
        const char *name;
        bool fitsSmallScreen;
    };
    QList<Shown> windows{{m_form.get(), "main", false}, {openByKeys(AddressBook3), "addressbook", true}};
    windows.append({openOwnWindow(MailingOwn), "mailing", true});
    windows.append({openOwnWindow(JournalOwn), "journal", true});
    windows.append({openOwnWindow(ImportOwn), "import", true});
    windows.append({openOwnWindow(OutboxOwn), "outbox", true});
    // Application-modal: the last.
    windows.append({openOwnWindow(SendLaterOwn), "sendlater", true});
    for (const auto &[window, name, fitsSmallScreen] : windows) {
        QVERIFY2(window, name);
        // The frame as the window manager has placed it.
        QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().top() < window->geometry().top(), 10000);
        const QRect frame = window->frameGeometry();
        const QString where = QStringLiteral("%1 at %2,%3 %4x%5")
                                  .arg(QLatin1String(name))
                                  .arg(frame.x())
                                  .arg(frame.y())
                                  .arg(frame.width())
                                  .arg(frame.height());
        QVERIFY2(frame.top() >= available.top() && frame.left() >= available.left(), qPrintable(where));
        // One that fits is wholly on the screen, its commands at the bottom included.
        if (fitsSmallScreen || (frame.height() <= available.height() && frame.width() <= available.width()))
            QVERIFY2(available.contains(frame), qPrintable(where));
        shoot(window,
              QStringLiteral("placed-%1-%2x%3")
                  .arg(QLatin1String(name))
                  .arg(m_form->screen()->size().width())
                  .arg(m_form->screen()->size().height()));
    }
    shoot(m_form.get(), QStringLiteral("form1-small-screen"));
}

// A box with a path of 200 characters, no space in it: on a 640x480 screen
// the box stays on the screen and every letter of the text is shown, the
// path broken at its separators.
void TestWindows::longPathBoxShowsAllItsText()
{
    QString path = QStringLiteral("/home/user");
    for (int i = 0; path.size() < 200; ++i)
        path += QStringLiteral("/folder%1").arg(i, 2, 10, QLatin1Char('0'));
    path.truncate(196);
    path += QStringLiteral(".tvo");
    QCOMPARE(path.size(), 200);
    const QString text = MessageLines({QStringLiteral("Ошибка сохранения профайла: не удалось создать резервную копию"),
                                       path, QStringLiteral("Файл остался без изменений.")});
    SetMessageBoxHandler({});
    const QRect available = m_form->screen()->availableGeometry();
    QRect frame, labelRect;
    QStringList shownLines;
    int labelWidth = 0;
    bool seen = false;
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()), 10000);
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QTRY_VERIFY_WITH_TIMEOUT(box->frameGeometry().top() < box->geometry().top(), 10000);
        QTest::qWait(200);
        frame = box->frameGeometry();
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        labelWidth = label->contentsRect().width();
        // The label inside the box, not cut at its right edge.
        labelRect = label->geometry();
        QVERIFY2(box->rect().contains(labelRect),
                 qPrintable(QStringLiteral("label %1..%2 in a box %3 wide")
                                .arg(labelRect.left())
                                .arg(labelRect.right())
                                .arg(box->width())));
        for (const QString &line : label->text().split(QLatin1Char('\n'))) {
            shownLines << line;
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= labelWidth, qPrintable(line));
        }
        seen = true;
        shoot(box, QStringLiteral("messagebox-long-path"));
        box->accept();
    });
    // A check that failed above leaves the box up: closed here, so that the
    // failure is reported rather than waited on.
    QTimer::singleShot(30000, this, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->reject();
    });
    ShowMessage(m_form.get(), MessageIcon::Critical, QStringLiteral("Ошибка сохранения профайла"), text);
    QVERIFY(seen);
    QVERIFY2(available.contains(frame),
             qPrintable(QStringLiteral("box at %1,%2 %3x%4 on %5x%6")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(available.width())
                            .arg(available.height())));
    // Nothing lost: the lines put together again are the text.
    QCOMPARE(shownLines.join(QString()).remove(QLatin1Char(' ')),
             QString(text).remove(QStringLiteral("\r\n")).remove(QLatin1Char(' ')));
    // The path was broken after a separator, not inside a name.
    QVERIFY(shownLines.size() > 3);
    for (const QString &line : shownLines) {
        if (line.startsWith(QLatin1String("/home")) || line.contains(QLatin1String("folder")))
            QVERIFY2(line.endsWith(QLatin1Char('/')) || line.endsWith(QLatin1String(".tvo")), qPrintable(line));
    }
}

// Ctrl+T opens the templates; Tab and Space reach "добавить из сообщения",
// Enter takes the proposed name; Enter on the list inserts and closes.
void TestWindows::templatesByKeys()
{
    m_form->findChild<QPlainTextEdit *>(QLatin1String(ComposeAreaNames::Message))
        ->setPlainText(QStringLiteral("Здравствуйте, {Имя}! Ждём вас"));
    QVERIFY(waitUntilActive(m_form.get()));
    keys({"ctrl+t"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->templatesWindow(), 10000);
    TemplatesWindow *window = m_form->dialogs()->templatesWindow();
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QString::fromLatin1(TemplatesWindowNames::List));
    keys({"Tab", "Tab"});
    QTRY_COMPARE(focusName(), QString::fromLatin1(TemplatesWindowNames::Add));
    keys({"space"});
    QTRY_VERIFY_WITH_TIMEOUT(window->nameDialog() && window->nameDialog()->isVisible(), 10000);
    QVERIFY(QTest::qWaitForWindowActive(window->nameDialog(), 10000));
    // The keys go where the X server's focus is, which the window manager
    // may hand over after Qt has seen the box activated.
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window->nameDialog()->window()->winId(), 10000);
    QTRY_COMPARE(QApplication::focusWidget(), window->nameDialog()->findChild<QLineEdit *>());
    shoot(window->nameDialog(), QStringLiteral("templates-name"));
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!window->nameDialog(), 10000);
    QTRY_COMPARE(TemplatesFile(m_dir->path()).read().templates.size(), 1);
    QVERIFY(waitForFocus(window));
    keys({"shift+Tab", "shift+Tab"});
    QTRY_COMPARE(focusName(), QString::fromLatin1(TemplatesWindowNames::List));
    shoot(window, QStringLiteral("templates-window"));
    m_form->findChild<QPlainTextEdit *>(QLatin1String(ComposeAreaNames::Message))->clear();
    const QPointer<QWidget> alive(window);
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);
    QCOMPARE(m_form->findChild<QPlainTextEdit *>(QLatin1String(ComposeAreaNames::Message))->toPlainText(),
             QStringLiteral("Здравствуйте, {Имя}! Ждём вас"));
    QVERIFY(m_boxes.isEmpty());
}

// The journal, the address book, the mailing and the import preview as they
// open, each with some rows, on whatever screen the run has (1280x1024 by
// default; TELVORO_XVFB_SCREEN=640x480x24 for a small one): every window
// on screen and its last column and its commands inside it.
void TestWindows::listWindowsAtTheirDefaultSize()
{
    const QString screen =
        QStringLiteral("%1x%2").arg(m_form->screen()->geometry().width()).arg(m_form->screen()->geometry().height());
    Journal journal(m_dir->path());
    for (int i = 0; i < 5; ++i) {
        const auto id = journal.begin({QStringLiteral("+7900111223%1").arg(i), QStringLiteral("Иван"),
                                       QStringLiteral("Собрание в 18:00, не опаздывайте")});
        QVERIFY(id);
        QVERIFY(journal.finish(*id, i % 2 ? SendOutcome::Unknown : SendOutcome::Delivered,
                               i % 2 ? QStringLiteral("Нет ответа от шлюза за 60 с")
                                     : QStringLiteral("Шлюз ответил: 200 OK")));
    }
    m_form->findChild<QPlainTextEdit *>(QLatin1String(ComposeAreaNames::Message))
        ->setPlainText(QStringLiteral("Собрание в 18:00"));
    const QList<std::pair<QWidget *, QString>> opened = [&] {
        QList<std::pair<QWidget *, QString>> windows;
        Dialogs *dialogs = m_form->dialogs();
        dialogs->openJournal();
        windows.append({dialogs->journalWindow(), QStringLiteral("journal")});
        dialogs->openAddressBook();
        windows.append({dialogs->addressBookWindow(), QStringLiteral("addressbook")});
        dialogs->openMailing(
            {{QStringLiteral("Анна"), QStringLiteral("Петрова"), QStringLiteral("7333"), {}},
             {QStringLiteral("Пётр"), QStringLiteral("Сидоров"), QStringLiteral("+7 900 777 88 99"), {}}});
        windows.append({dialogs->mailingWindow(), QStringLiteral("mailing")});
        const QString card = m_dir->filePath(QStringLiteral("cards.vcf"));
        QFile file(card);
        if (file.open(QIODevice::WriteOnly))
            file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Смирнова;Ольга;;;\r\nTEL;TYPE=CELL:+7 912 345-67-89\r\n"
                       "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Кузнецов;Дмитрий;;;\r\n"
                       "TEL;TYPE=CELL:8 903 111-22-33\r\nEND:VCARD\r\n");
        file.close();
        dialogs->importFrom(card);
        // The file is read on a worker; the preview opens when it is done.
        const bool read = QTest::qWaitFor([dialogs] { return !dialogs->importReading(); }, 10000);
        windows.append({read ? dialogs->importWindow() : nullptr, QStringLiteral("import")});
        return windows;
    }();
    const QRect available = m_form->screen()->availableGeometry();
    for (const auto &[window, name] : opened) {
        QVERIFY2(window, qPrintable(name));
        QVERIFY(QTest::qWaitForWindowExposed(window, 10000));
        window->raise();
        window->activateWindow();
        QTest::qWait(200);
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(window->frameGeometry()),
                                  qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                 .arg(name)
                                                 .arg(window->frameGeometry().x())
                                                 .arg(window->frameGeometry().y())
                                                 .arg(window->frameGeometry().width())
                                                 .arg(window->frameGeometry().height())),
                                  5000);
        // The rows' last column ends inside the table: nothing to scroll to sideways.
        for (auto *view : window->findChildren<QAbstractItemView *>()) {
            if (view->window() == window && view->isVisible())
                QVERIFY2(!view->horizontalScrollBar()->isVisible(),
                         qPrintable(name + QLatin1Char(' ') + view->objectName()));
        }
        shoot(window, QStringLiteral("layout-%1-%2").arg(name, screen));
    }
    QVERIFY(m_boxes.isEmpty());
}

QWidget *TestWindows::openOwnWindow(int which)
{
    Dialogs *dialogs = m_form->dialogs();
    const auto trigger = [this](const char *action) { m_form->findChild<QAction *>(QLatin1String(action))->trigger(); };
    const auto shown = [](const std::function<QWidget *()> &window) -> QWidget * {
        if (!QTest::qWaitFor([&] { return window() && window()->isVisible(); }, 10000))
            return nullptr;
        return QTest::qWaitForWindowExposed(window(), 10000) ? window() : nullptr;
    };
    switch (which) {
    case JournalOwn:
        dialogs->openJournal();
        return shown([dialogs] { return dialogs->journalWindow(); });
    case MailingOwn:
    case BookPickerOwn:
    case GroupPickerOwn: {
        if (which == GroupPickerOwn && !GroupsFile(m_dir->path()).create(QStringLiteral("Родители")))
            return nullptr;
        dialogs->openMailing({{QStringLiteral("Анна"), QStringLiteral("Петрова"), QStringLiteral("7333"), {}}});
        MailingWindow *mailing = dialogs->mailingWindow();
        if (which == MailingOwn || !shown([mailing] { return mailing; }))
            return shown([mailing] { return mailing; });
        mailing
            ->findChild<CommandLabel *>(QLatin1String(which == BookPickerOwn ? MailingWindowNames::AddFromBook
                                                                             : MailingWindowNames::AddFromGroup))
            ->click();
        if (which == BookPickerOwn)
            return shown([mailing]() -> QWidget * { return mailing->bookPicker(); });
        return shown([mailing]() -> QWidget * { return mailing->groupPicker(); });
    }
    case ImportOwn: {
        const QString card = m_dir->filePath(QStringLiteral("cards.vcf"));
        if (!WriteBytes(card,
                        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Смирнова;Ольга;;;\r\nTEL;TYPE=CELL:+7 912 345-67-89\r\n"
                        "END:VCARD\r\n"))
            return nullptr;
        dialogs->importFrom(card);
        return shown([dialogs]() -> QWidget * { return dialogs->importReading() ? nullptr : dialogs->importWindow(); });
    }
    case OutboxOwn:
        trigger(Form1Names::Outbox);
        return shown([this]() -> QWidget * { return m_form->outboxWindow(); });
    case MissedOwn:
        trigger(Form1Names::Missed);
        return shown([this]() -> QWidget * { return m_form->missedWindow(); });
    case SendLaterOwn:
        m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setText(QStringLiteral("7333"));
        m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name))->setText(QStringLiteral("Ivan"));
        m_form->findChild<QPlainTextEdit *>(QLatin1String(ComposeAreaNames::Message))
            ->setPlainText(QStringLiteral("Собрание в 18:00"));
        trigger(Form1Names::SendLater);
        return shown([this]() -> QWidget * { return m_form->sendLaterDialog(); });
    case GroupsOwn:
        if (!GroupsFile(m_dir->path()).create(QStringLiteral("Родители")))
            return nullptr;
        dialogs->openGroups();
        return shown([dialogs]() -> QWidget * { return dialogs->groupsWindow(); });
    case TemplatesOwn:
    case TemplateEditorOwn: {
        if (!TemplatesFile(m_dir->path()).add({QStringLiteral("Собрание"), QStringLiteral("Собрание в 18:00")}))
            return nullptr;
        dialogs->openTemplates();
        TemplatesWindow *templates = dialogs->templatesWindow();
        if (which == TemplatesOwn || !shown([templates] { return templates; }))
            return shown([templates] { return templates; });
        templates->findChild<CommandLabel *>(QLatin1String(TemplatesWindowNames::Edit))->click();
        return shown([templates]() -> QWidget * { return templates->editor(); });
    }
    default:
        return nullptr;
    }
}

void TestWindows::commandLabelsHaveRoom_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("own");
    QTest::newRow("journal") << int(JournalOwn) << true;
    QTest::newRow("mailing") << int(MailingOwn) << true;
    QTest::newRow("book picker") << int(BookPickerOwn) << true;
    QTest::newRow("import preview") << int(ImportOwn) << true;
    QTest::newRow("outbox") << int(OutboxOwn) << true;
    QTest::newRow("missed sends") << int(MissedOwn) << true;
    QTest::newRow("send later") << int(SendLaterOwn) << true;
    QTest::newRow("groups") << int(GroupsOwn) << true;
    QTest::newRow("group choice") << int(GroupPickerOwn) << true;
    QTest::newRow("templates") << int(TemplatesOwn) << true;
    QTest::newRow("template editor") << int(TemplateEditorOwn) << true;
    // The dialogs keep their layout: the padding must not cut their captions.
    QTest::newRow("Form2") << int(Profile2) << false;
    QTest::newRow("Form3") << int(AddressBook3) << false;
    QTest::newRow("Form4") << int(AddSubscriber4) << false;
}

// Every command label of our windows shows its caption inside its contents
// rect, with room on both sides, within its frame, and away from the
// window's right edge: a caption that fills its label reads as one cut
// short, and a label at the edge as part of the window's border.
void TestWindows::commandLabelsHaveRoom()
{
    QFETCH(int, which);
    QFETCH(bool, own);
    constexpr int MinSideRoom = 4;  // px of the label either side of its contents
    constexpr int MinEdgeRoom = 6;  // px from the window's right edge
    QWidget *window = own ? openOwnWindow(which) : openByKeys(which);
    QVERIFY(window);
    shoot(window, QStringLiteral("commands-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    int checked = 0;
    for (CommandLabel *label : window->findChildren<CommandLabel *>()) {
        if (label->window() != window || !label->isVisibleTo(window) || label->caption().isEmpty())
            continue;
        ++checked;
        int text = 0;
        for (const QString &line : label->caption().split(QLatin1Char('\n')))
            text = qMax(text, label->fontMetrics().horizontalAdvance(line));
        const QRect contents = label->contentsRect();
        const int right = label->mapTo(window, QPoint(label->width(), 0)).x();
        const QString where = QStringLiteral("%1 \"%2\": caption %3 px in a label %4 px (contents %5..%6), "
                                             "%7 px from the right edge of a window %8 px wide")
                                  .arg(label->objectName(), label->caption())
                                  .arg(text)
                                  .arg(label->width())
                                  .arg(contents.left())
                                  .arg(contents.right())
                                  .arg(window->width() - right)
                                  .arg(window->width());
        QVERIFY2(text <= contents.width(), qPrintable(where));
        if (!own)
            continue;
        QVERIFY2(contents.left() >= MinSideRoom && label->width() - 1 - contents.right() >= MinSideRoom,
                 qPrintable(where));
        QVERIFY2(label->parentWidget()->rect().contains(label->geometry()), qPrintable(where));
        QVERIFY2(window->width() - right >= MinEdgeRoom, qPrintable(where));
    }
    QVERIFY(checked >= 2);
    QVERIFY(m_boxes.isEmpty());
}

// What a new user tries, with real boxes and real keys: the export of the
// book, a second press while a send hangs, a press after "исход
// неизвестен", a paste of 300 characters and a stopped mailing.
void TestWindows::triedAsANewUser()
{
    SetMessageBoxHandler({});
    // Shoots the box up now and presses key in it, from inside its loop.
    QStringList seen;
    const auto answerBox = [&](const QString &name, const char *key) {
        QTimer::singleShot(800, [&, name, key] {
            QWidget *box = QApplication::activeModalWidget();
            seen << (box ? box->windowTitle() : QStringLiteral("<none>"));
            const bool fileDialogUp = [] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (qobject_cast<QFileDialog *>(w) && w->isVisible())
                        return true;
                }
                return false;
            }();
            if (fileDialogUp)
                seen << QStringLiteral("file dialog still up");
            shoot(box, name);
            keys({QLatin1String(key)});
        });
    };

    // 1. Export: a name and Enter; the box's OK ends it.
    const QString path = m_dir->filePath(QStringLiteral("x.vcf"));
    m_form->dialogs()->openExport();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->fileDialog() && m_form->dialogs()->fileDialog()->isActiveWindow(),
                             10000);
    keys({"ctrl+a"});
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path});
    answerBox(QStringLiteral("tried-export-box"), "Return");
    keys({"Return"});
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 10000);
    QCOMPARE(seen, QStringList{QStringLiteral("Экспорт контактов")});
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(QFile::exists(path));
    QTRY_VERIFY(!m_form->dialogs()->fileDialog());

    // 2. A second press while the first message hangs.
    auto *phone = m_form->findChild<QLineEdit *>("txtPhone");
    auto *message = m_form->findChild<QPlainTextEdit *>("txtMessage");
    auto *send = m_form->findChild<QPushButton *>("Command1");
    auto *status = m_form->findChild<QLabel *>("lbStat");
    phone->setText(QStringLiteral("7333"));
    message->setPlainText(QStringLiteral("Собрание в 18:00"));
    m_server->setAnswerDelay(std::chrono::milliseconds(2500));
    send->click();
    QTRY_COMPARE(m_server->requestCount("POST"), 1);
    send->click();
    QCOMPARE(status->text(), QStringLiteral("Предыдущее сообщение ещё отправляется"));
    shoot(m_form.get(), QStringLiteral("tried-second-press"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), ComposeArea::kDelivered, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), ComposeArea::kWaiting, 10000);
    QCOMPARE(m_server->requestCount("POST"), 1);

    // 3. "исход неизвестен", then the same message again: asked, Нет by
    // default (Enter), nothing sent.
    m_server->setAnswerDelay(std::chrono::milliseconds(0));
    m_server->setMode(TestServer::Mode::Close);
    // Emptied after the delivery ("Очистка формы после доставки").
    phone->setText(QStringLiteral("7333"));
    m_form->findChild<QLineEdit *>("txtName")->setText(QStringLiteral("Ivan"));
    send->click();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), ComposeArea::kUnknown, 10000);
    shoot(m_form.get(), QStringLiteral("tried-unknown"));
    m_server->setMode(TestServer::Mode::Ok);
    seen.clear();
    answerBox(QStringLiteral("tried-resend-question"), "Return");
    send->click();
    QCOMPARE(seen, QStringList{QStringLiteral("Повторная отправка")});
    QTest::qWait(300);
    QCOMPARE(m_server->requestCount("POST"), 2);
    QCOMPARE(status->text(), ComposeArea::kUnknown);

    // 4. A paste of 300 characters.
    message->clear();
    QApplication::clipboard()->setText(QString(300, QLatin1Char('x')));
    QVERIFY(waitUntilActive(m_form.get()));
    message->setFocus();
    keys({"ctrl+v"});
    QTRY_COMPARE(status->text(), QStringLiteral("вставлено 200 из 300 символов"));
    shoot(m_form.get(), QStringLiteral("tried-paste-300"));

    // 5. A mailing stopped while its first message is in flight.
    message->setPlainText(QStringLiteral("Собрание в 18:00"));
    m_server->setAnswerDelay(std::chrono::milliseconds(2500));
    m_form->dialogs()->openMailing({{QStringLiteral("Анна"), QString(), QStringLiteral("1"), {}},
                                    {QStringLiteral("Пётр"), QString(), QStringLiteral("2"), {}}});
    MailingWindow *mailing = m_form->dialogs()->mailingWindow();
    QVERIFY(mailing && QTest::qWaitForWindowExposed(mailing));
    mailing->findChild<CommandLabel *>(QStringLiteral("sendCommand"))->click();
    QTRY_COMPARE(m_server->requestCount("POST"), 3);
    mailing->findChild<CommandLabel *>(QStringLiteral("stopCommand"))->click();
    QVERIFY(mailing->windowTitle().endsWith(QStringLiteral("останавливается: ждём ответа на отправленное сообщение")));
    shoot(mailing, QStringLiteral("tried-mailing-stopping"));
    QTRY_VERIFY_WITH_TIMEOUT(!mailing->mailing()->running(), 10000);
    shoot(mailing, QStringLiteral("tried-mailing-stopped"));
    QCOMPARE(m_server->requestCount("POST"), 3);
    // Its results would go with the window: Esc asks (Нет by default).
    seen.clear();
    answerBox(QStringLiteral("tried-mailing-close-question"), "Return");
    mailing->activateWindow();
    QVERIFY(waitUntilActive(mailing));
    keys({"Escape"});
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 10000);
    QVERIFY(mailing->isVisible());
}

// Ctrl+G opens the groups; Tab reaches "создать группу…", the name is typed
// and Enter takes it; Tab to the members, Space ticks one; Esc closes. Then
// the mailing window's "из группы…" picks it with Enter.
void TestWindows::groupsByKeys()
{
    QVERIFY(waitUntilActive(m_form.get()));
    keys({"ctrl+g"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->groupsWindow(), 10000);
    GroupsWindow *window = m_form->dialogs()->groupsWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, 10000));
    QTRY_COMPARE(focusName(), QString::fromLatin1(GroupsWindowNames::Groups));
    keys({"Tab"});
    QTRY_COMPARE(focusName(), QString::fromLatin1(GroupsWindowNames::Create));
    keys({"space"});
    QTRY_VERIFY_WITH_TIMEOUT(window->nameDialog() && window->nameDialog()->isVisible(), 10000);
    QVERIFY(QTest::qWaitForWindowActive(window->nameDialog(), 10000));
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window->nameDialog()->window()->winId(), 10000);
    QTRY_COMPARE(QApplication::focusWidget(), window->nameDialog()->findChild<QLineEdit *>());
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("Parents")});
    QTRY_COMPARE(window->nameDialog()->textValue(), QStringLiteral("Parents"));
    shoot(window->nameDialog(), QStringLiteral("groups-new"));
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!window->nameDialog(), 10000);
    QTRY_COMPARE(GroupsFile(m_dir->path()).read().groups.size(), 1);
    QVERIFY(QTest::qWaitForWindowActive(window, 10000));
    QTRY_COMPARE(focusName(), QString::fromLatin1(GroupsWindowNames::Groups));
    keys({"Tab", "Tab", "Tab", "Tab", "Tab"});
    QTRY_COMPARE(focusName(), QString::fromLatin1(GroupsWindowNames::Members));
    keys({"space"});
    QTRY_COMPARE_WITH_TIMEOUT(GroupsFile(m_dir->path()).read().groups.first().members, QStringList{"7333"}, 10000);
    shoot(window, QStringLiteral("groups-window"));
    const QPointer<QWidget> alive(window);
    keys({"Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);

    QVERIFY(waitUntilActive(m_form.get()));
    keys({"ctrl+m"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->mailingWindow(), 10000);
    MailingWindow *mailing = m_form->dialogs()->mailingWindow();
    QVERIFY(QTest::qWaitForWindowActive(mailing, 10000));
    mailing->findChild<CommandLabel *>(QStringLiteral("addGroupCommand"))->setFocus();
    keys({"space"});
    QTRY_VERIFY_WITH_TIMEOUT(mailing->groupPicker() && mailing->groupPicker()->isVisible(), 10000);
    QVERIFY(QTest::qWaitForWindowActive(mailing->groupPicker(), 10000));
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), mailing->groupPicker()->window()->winId(), 10000);
    shoot(mailing->groupPicker(), QStringLiteral("groups-picker"));
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!mailing->groupPicker(), 10000);
    QCOMPARE(mailing->mailing()->rowCount(), 1);
    m_form->findChild<QPlainTextEdit *>("txtMessage")
        ->setPlainText(QStringLiteral("Здравствуйте, {Имя}! Собрание в 18:00"));
    QTRY_VERIFY(mailing->isActiveWindow());
    shoot(mailing, QStringLiteral("mailing-personal"));
    QVERIFY(m_boxes.isEmpty());
}

TELVORO_APP_TEST_MAIN(TestWindows)

#include "tst_windows.moc"
