// A day's work by keyboard alone, through the system's real windows and real
// keys: on Linux run by tray-test.sh under Xvfb with openbox, keys through
// XTEST to the active window; on Windows (and under Wine) with the windows
// platform, keys through SendInput (realkeys.h). As a user's keys: no mouse,
// no accessibility actions.

#include "appfixture.h"
#include "realkeys.h"

#include "addressbook/addressbookfile.h"
#include "app/dialogs.h"
#include "app/form1.h"
#include "contacts/contactimportwindow.h"
#include "core/applicationfolder.h"
#include "groups/groupmembersmodel.h"
#include "groups/groupsfile.h"
#include "groups/groupswindow.h"
#include "gui/commandlabel.h"
#include "journal/journal.h"
#include "journal/journalwindow.h"
#include "mailing/mailingwindow.h"
#include "outbox/outbox.h"
#include "outbox/outboxwindow.h"
#include "outbox/sendlaterdialog.h"
#include "outbox/sendlatertime.h"
#include "sending/composearea.h"
#include "support/testfiles.h"
#include "support/wine.h"
#include "templates/templatesfile.h"
#include "templates/templateswindow.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace telvoro;
using namespace realkeys;

namespace {

const QByteArray Profile("Ivan\r\nPetrov\r\n\r\n\r\n\r\n");
const QByteArray Card("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Petrova;Anna;;;\r\nFN:Anna Petrova\r\n"
                      "TEL;TYPE=CELL:+79001112233\r\nEND:VCARD\r\n");

QString focusName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>");
}

QWidget *focusWindow()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr;
}

// The keys with Alt that the program got, as Qt made them of the system's.
class AltKeys : public QObject
{
public:
    AltKeys() { qApp->installEventFilter(this); }
    ~AltKeys() override { qApp->removeEventFilter(this); }

    QString names() const
    {
        QStringList out;
        for (int key : seen)
            out << QKeySequence(key).toString();
        return QStringLiteral("keys with Alt: ") + out.join(QLatin1String(", "));
    }

    QList<int> seen;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->modifiers() & Qt::AltModifier) && key->key() != Qt::Key_Alt && !seen.contains(key->key()))
                seen << key->key();
        }
        return false;
    }
};

}  // namespace

class TestKeyboard : public QObject, private MainWindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void importAndExportByKeys();
    void mailingOfThreeByKeys();
    void journalSearchResendAndDeleteByKeys();
    void groupsByKeys();
    void templatesByKeys();
    void sendLaterAndOutboxByKeys();
    void enterPressesTheSendButton();
    void closingAWindowGivesTheFocusBack();
    void aBoxGivesTheFocusBack();
    void accessKeysInTheRussianLayout();

private:
    bool waitUntilActive(QWidget *window);
    // The menu Адресная книга by its key in the English layout, then down
    // to the entry named action.
    void addressBookMenuEntry(const char *action);
    bool typeIntoFileDialog(const QString &path);

    bool m_russian = false;  // the Russian layout is on: cleanup() puts the English one back
};

void TestKeyboard::initTestCase()
{
#ifdef Q_OS_WIN
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        QSKIP("needs the system's windows: run with -platform windows");
#else
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server: run through tray-test.sh");
#endif
}

void TestKeyboard::init()
{
    QVERIFY(prepare());
    QVERIFY(WriteBytes(DataFilePath(m_dir->path(), ProfileFileName), Profile));
    m_server->setPage("/content.html", "<html><body>info</body></html>");
    recordBoxes();
    QVERIFY(openForm(formOptions()));
    QVERIFY(waitForWebBrowser());
    QVERIFY(waitUntilActive(m_form.get()));
}

void TestKeyboard::cleanup()
{
    if (m_russian) {
        QString why;
        if (!useRussianLayout(false, &why))
            qWarning("the English layout is not back: %s", qPrintable(why));
        m_russian = false;
    }
    stop();
    SetChoiceHandler({});
}

bool TestKeyboard::waitUntilActive(QWidget *window)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        activate(window);
        if (QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 1000))
            return true;
    }
    return false;
}

void TestKeyboard::addressBookMenuEntry(const char *action)
{
    // Down from the menu's top to the entry, separators skipped as the
    // menu skips them.
    auto *menu = m_form->findChild<QMenu *>(QStringLiteral("mnuAddressBook"));
    QVERIFY(menu);
    QStringList down;
    for (QAction *entry : menu->actions()) {
        if (entry->isSeparator() || !entry->isVisible())
            continue;
        down << QStringLiteral("Down");
        if (entry->objectName() == QLatin1String(action))
            break;
    }
    keys({"alt+f"});
    // Open before the arrows go: a fixed wait alone is no promise beside
    // other suites (under Wine the walk once found no file dialog).
    QVERIFY2(QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000), "the menu did not open");
    QTest::qWait(300);
    keys(down + QStringList{QStringLiteral("Return")});
}

bool TestKeyboard::typeIntoFileDialog(const QString &path)
{
    if (!QTest::qWaitFor(
            [&] { return m_form->dialogs()->fileDialog() && m_form->dialogs()->fileDialog()->isVisible(); }, 10000)) {
        qWarning("no file dialog");
        return false;
    }
    QFileDialog *dialog = m_form->dialogs()->fileDialog();
#ifdef Q_OS_WIN
    // The system's own file dialog (Qt shows it in the widget's place, which
    // stays off the screen), its file name box with the keyboard. Home and
    // Shift+End select that box's text: Wine's box takes no Ctrl+A.
    if (dialog->testAttribute(Qt::WA_DontShowOnScreen)) {
        // Wine makes it anew in each fresh prefix: slow beside other suites.
        if (!waitForNativeBox(L"Edit", 30000)) {
            qWarning("the system's file dialog has no file name box with the keyboard");
            return false;
        }
        keys({"Home", "shift+End"});
    } else {
        if (!waitForFocus(dialog))
            return false;
        keys({"ctrl+a"});
    }
#else
    if (!waitForFocus(dialog))
        return false;
    // The file name box has the focus; what is typed replaces its text.
    keys({"ctrl+a"});
#endif
    type(QDir::toNativeSeparators(path));
    keys({"Return"});
    return true;
}

// Адресная книга → "Импорт контактов…", the file's path, Enter; the preview
// opens in its table and Enter there runs "Добавить". Then "Экспорт
// контактов…" writes the book out.
void TestKeyboard::importAndExportByKeys()
{
    const QString card = m_dir->filePath(QStringLiteral("anna.vcf"));
    QVERIFY(WriteBytes(card, Card));
    addressBookMenuEntry("mImport");
    QVERIFY(typeIntoFileDialog(card));
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->importWindow(), 10000);
    ContactImportWindow *preview = m_form->dialogs()->importWindow();
    QVERIFY(waitForFocus(preview));
    QTRY_COMPARE(focusName(), QStringLiteral("tblContacts"));
    // Tab leaves the table for "Добавить", Shift+Tab comes back.
    keys({"Tab"});
    QTRY_COMPARE(focusName(), QStringLiteral("cmdAdd"));
    keys({"shift+Tab"});
    QTRY_COMPARE(focusName(), QStringLiteral("tblContacts"));
    const QPointer<QWidget> alive(preview);
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);
    const AddressBookReadResult book = ReadAddressBook(m_dir->path());
    QCOMPARE(book.book.size(), 1);
    QCOMPARE(book.book.field(0, 2), QStringLiteral("+79001112233"));

    QVERIFY(waitUntilActive(m_form.get()));
    const QString out = m_dir->filePath(QStringLiteral("out.vcf"));
    addressBookMenuEntry("mExport");
    QVERIFY(typeIntoFileDialog(out));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QVERIFY(ReadBytes(out).contains("+79001112233"));
}

// Ctrl+M opens in "Номер:"; Enter adds each number; Alt with the key in the
// place of "отправить"'s letter sends.
void TestKeyboard::mailingOfThreeByKeys()
{
    m_form->findChild<QPlainTextEdit *>("txtMessage")->setPlainText(QStringLiteral("Собрание в 19:00"));
    keys({"ctrl+m"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->mailingWindow(), 10000);
    MailingWindow *window = m_form->dialogs()->mailingWindow();
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QStringLiteral("txtNumber"));
    for (const char *number : {"7001", "7002", "7003"}) {
        type(QLatin1String(number));
        keys({"Return"});
    }
    QTRY_COMPARE(window->mailing()->rowCount(), 3);
    QCOMPARE(focusName(), QStringLiteral("txtNumber"));
    keys({"alt+j"});
    QTRY_VERIFY_WITH_TIMEOUT(window->mailing()->runDone() == 3 && !window->mailing()->running(), 20000);
    QCOMPARE(m_server->requestCount("POST"), 3);
    QVERIFY(window->endText().startsWith(QStringLiteral("Рассылка закончена: ")));
    QVERIFY(m_boxes.isEmpty());
}

// Ctrl+J opens in the search box; what is typed finds the row; Enter sends
// it again (into the compose area); opened again, Down reaches the grid and
// Delete removes the row.
void TestKeyboard::journalSearchResendAndDeleteByKeys()
{
    Journal journal(m_dir->path());
    QString error;
    for (const auto &[phone, name] : {std::pair{"7001", "Ольга"}, std::pair{"7002", "Пётр"}}) {
        const std::optional<qint64> id = journal.begin(
            SendRequest{QLatin1String(phone), QString::fromUtf8(name), QStringLiteral("Привет")}, &error);
        QVERIFY2(id, qPrintable(error));
        QVERIFY(journal.finish(*id, SendOutcome::Delivered, QStringLiteral("OK"), &error));
    }
    keys({"ctrl+j"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->journalWindow(), 10000);
    JournalWindow *window = m_form->dialogs()->journalWindow();
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QStringLiteral("txtSearch"));
    type(QStringLiteral("7002"));
    QTRY_COMPARE(window->findChild<QLineEdit *>("txtSearch")->text(), QStringLiteral("7002"));
    const QPointer<QWidget> alive(window);
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);
    QCOMPARE(m_form->findChild<QLineEdit *>("txtPhone")->text(), QStringLiteral("7002"));

    QVERIFY(waitUntilActive(m_form.get()));
    keys({"ctrl+j"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->journalWindow(), 10000);
    window = m_form->dialogs()->journalWindow();
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QStringLiteral("txtSearch"));
    keys({"Down"});
    QTRY_COMPARE(focusName(), QStringLiteral("grid"));
    keys({"Delete"});
    QTRY_COMPARE(journal.read().records.size(), 1);
    // Tab leaves the grid for "Отправить снова".
    keys({"Tab"});
    QTRY_COMPARE(focusName(), QStringLiteral("resendCommand"));
    QVERIFY(m_boxes.isEmpty());
}

// Ctrl+G opens the groups in their list; Alt with "создать группу…"'s
// letter asks the name, Enter creates it; Tab on to the search box, a
// number, Enter into the book's list, Space ticks the entry found; Alt with
// "снять все"'s letter unticks; Escape closes.
void TestKeyboard::groupsByKeys()
{
    QVERIFY(AppendAddressBookEntries(
        m_dir->path(),
        {{QStringLiteral("Иван"), QStringLiteral("Петров"), QStringLiteral("+7 900 111-22-33"), QString()},
         {QStringLiteral("Мария"), QString(), QStringLiteral("+79004445566"), QString()}}));
    keys({"ctrl+g"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->groupsWindow(), 10000);
    GroupsWindow *window = m_form->dialogs()->groupsWindow();
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QLatin1String(GroupsWindowNames::Groups));
    keys({"alt+c"});
    QTRY_VERIFY_WITH_TIMEOUT(window->nameDialog(), 10000);
    QVERIFY(waitForFocus(window->nameDialog()));
    type(QStringLiteral("Klass 5A"));
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!window->nameDialog(), 10000);
    const auto stored = [this] { return GroupsFile(m_dir->path()).read().groups; };
    QTRY_COMPARE(stored().size(), 1);
    QCOMPARE(stored().first().name, QStringLiteral("Klass 5A"));
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QLatin1String(GroupsWindowNames::Groups));

    keys({"Tab", "Tab", "Tab", "Tab"});
    QTRY_COMPARE(focusName(), QLatin1String(GroupsWindowNames::Search));
    type(QStringLiteral("4445566"));
    QTRY_COMPARE(window->membersModel()->rowCount(), 1);
    keys({"Return"});
    QTRY_COMPARE(focusName(), QLatin1String(GroupsWindowNames::Members));
    keys({"Home", "space"});
    QTRY_COMPARE(stored().first().members, QStringList{QStringLiteral("+79004445566")});
    keys({"alt+y"});
    QTRY_COMPARE(stored().first().members, QStringList());
    const QPointer<QWidget> alive(window);
    keys({"Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);
    QVERIFY(m_boxes.isEmpty());
}

// Ctrl+T opens the templates in their list; Alt with "добавить из
// сообщения"'s letter asks the name of the message box's text, Enter adds
// it; with another text in the message box, Alt with "вставить"'s letter
// puts the template there (after the question) and closes.
void TestKeyboard::templatesByKeys()
{
    auto *message = m_form->findChild<QPlainTextEdit *>("txtMessage");
    message->setPlainText(QStringLiteral("Собрание в 19:00"));
    keys({"ctrl+t"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->templatesWindow(), 10000);
    TemplatesWindow *window = m_form->dialogs()->templatesWindow();
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QLatin1String(TemplatesWindowNames::List));
    keys({"alt+l"});
    QTRY_VERIFY_WITH_TIMEOUT(window->nameDialog(), 10000);
    QVERIFY(waitForFocus(window->nameDialog()));
    keys({"ctrl+a"});
    type(QStringLiteral("Meeting"));
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!window->nameDialog(), 10000);
    const auto stored = [this] { return TemplatesFile(m_dir->path()).read().templates; };
    QTRY_COMPARE(stored().size(), 1);
    QCOMPARE(stored().first(), (MessageTemplate{QStringLiteral("Meeting"), QStringLiteral("Собрание в 19:00")}));
    QVERIFY(waitForFocus(window));

    message->setPlainText(QStringLiteral("Другой текст"));
    m_answer = true;
    const QPointer<QWidget> alive(window);
    keys({"alt+d"});
    QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(message->toPlainText(), QStringLiteral("Собрание в 19:00"));
    QVERIFY(m_boxes.isEmpty());
}

// Ctrl+D with the boxes filled opens "Отправить позже" in its time box; Alt
// with "завтра в 9:00"'s letter picks the time and Alt with
// "запланировать"'s schedules. Ctrl+O opens the outbox in its table: Down
// reaches the other message, "изменить время…" moves it to within the hour
// (Enter in the box), "удалить" removes it, "отправить сейчас" sends the
// first and "закрыть форму" closes; every key in the English layout.
void TestKeyboard::sendLaterAndOutboxByKeys()
{
    // A case that fails with messages still queued closes the main window
    // all the same: its question about them is answered "Выйти".
    SetChoiceHandler([](const MessageBoxRecord &, const QStringList &buttons) {
        return int(buttons.indexOf(QStringLiteral("Выйти")));
    });
    const qint64 inThreeDays = QDateTime::currentMSecsSinceEpoch() + 3 * 24 * 3600 * 1000LL;
    OutboxItem waiting;
    waiting.phone = QStringLiteral("7002");
    waiting.name = QStringLiteral("Пётр");
    waiting.text = QStringLiteral("Через три дня");
    waiting.due = inThreeDays;
    bool queued = false;
    m_form->outbox()->schedule({waiting}, [&queued](const QString &error) { queued = error.isEmpty(); });
    QTRY_VERIFY_WITH_TIMEOUT(queued, 10000);

    m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Phone))->setText(QStringLiteral("7001"));
    m_form->findChild<QLineEdit *>(QLatin1String(ComposeAreaNames::Name))->setText(QStringLiteral("Ivan"));
    m_form->findChild<QPlainTextEdit *>(QLatin1String(ComposeAreaNames::Message))
        ->setPlainText(QStringLiteral("Завтра"));
    QVERIFY(waitUntilActive(m_form.get()));
    keys({"ctrl+d"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->sendLaterDialog(), 10000);
    SendLaterDialog *dialog = m_form->sendLaterDialog();
    QVERIFY(waitForFocus(dialog));
    QTRY_COMPARE(focusName(), QString::fromLatin1(SendLaterNames::When));
    keys({"alt+d"});
    const QDateTime tomorrow = TomorrowAtNine(QDateTime::currentDateTime());
    QTRY_COMPARE(dialog->time(), tomorrow);
    QCOMPARE(focusName(), QString::fromLatin1(SendLaterNames::When));
    const QPointer<QWidget> dialogAlive(dialog);
    keys({"alt+g"});
    QTRY_VERIFY_WITH_TIMEOUT(!dialogAlive, 10000);
    QTRY_COMPARE(m_form->outbox()->items().size(), 2);
    QCOMPARE(m_server->requestCount("POST"), 0);

    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == m_form.get(), 10000);
    keys({"ctrl+o"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->outboxWindow(), 10000);
    OutboxWindow *window = m_form->outboxWindow();
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QString::fromLatin1(OutboxWindowNames::Grid));
    OutboxModel *model = window->model();
    QCOMPARE(model->rowCount(), 2);
    const auto currentText = [window, model] {
        const QModelIndex current =
            window->findChild<QAbstractItemView *>(QLatin1String(OutboxWindowNames::Grid))->currentIndex();
        return current.isValid() ? model->itemAt(current.row()).text : QString();
    };
    QCOMPARE(model->itemAt(0).due, tomorrow.toMSecsSinceEpoch());
    QCOMPARE(currentText(), QStringLiteral("Завтра"));
    keys({"Down"});
    QTRY_COMPARE(currentText(), QStringLiteral("Через три дня"));

    keys({"alt+t"});
    QTRY_VERIFY_WITH_TIMEOUT(window->timeDialog(), 10000);
    SendLaterDialog *timeDialog = window->timeDialog();
    QVERIFY(waitForFocus(timeDialog));
    QTRY_COMPARE(focusName(), QString::fromLatin1(SendLaterNames::When));
    keys({"alt+x"});
    const QDateTime inAnHour = InAnHour(QDateTime::currentDateTime());
    QTRY_COMPARE(timeDialog->time(), inAnHour);
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!window->timeDialog(), 10000);
    // Sooner than tomorrow's, so first now; the current row went with it.
    QTRY_COMPARE(model->itemAt(0).text, QStringLiteral("Через три дня"));
    QCOMPARE(model->itemAt(0).due, inAnHour.toMSecsSinceEpoch());
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QString::fromLatin1(OutboxWindowNames::Grid));
    QCOMPARE(currentText(), QStringLiteral("Через три дня"));

    keys({"alt+e"});
    QTRY_COMPARE(model->rowCount(), 1);
    QCOMPARE(m_form->outbox()->items().size(), 1);
    QTRY_COMPARE(currentText(), QStringLiteral("Завтра"));
    keys({"alt+j"});
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("POST"), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 0, 10000);
    const QPointer<QWidget> alive(window);
    keys({"alt+p"});
    QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);
    QVERIFY(m_boxes.isEmpty());
}

// Enter on the focused send button sends, as Space does.
void TestKeyboard::enterPressesTheSendButton()
{
    m_form->findChild<QLineEdit *>("txtPhone")->setText(QStringLiteral("7333"));
    m_form->findChild<QPlainTextEdit *>("txtMessage")->setPlainText(QStringLiteral("Привет"));
    m_form->findChild<QPushButton *>("Command1")->setFocus();
    QTRY_COMPARE(focusName(), QStringLiteral("Command1"));
    keys({"Return"});
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("POST"), 1, 10000);
    // After the delivery's hold the form is cleared and the phone box has
    // the focus: filled again, and the keypad's Enter on the button.
    QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("txtPhone"), 10000);
    m_form->findChild<QLineEdit *>("txtPhone")->setText(QStringLiteral("7333"));
    m_form->findChild<QLineEdit *>("txtName")->setText(QStringLiteral("Ivan"));
    m_form->findChild<QPushButton *>("Command1")->setFocus();
    QTRY_COMPARE(focusName(), QStringLiteral("Command1"));
    keys({"KP_Enter"});
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("POST"), 2, 10000);
}

// Ctrl+J, then Escape: back on the send button that had the focus.
void TestKeyboard::closingAWindowGivesTheFocusBack()
{
    m_form->findChild<QPushButton *>("Command1")->setFocus();
    QTRY_COMPARE(focusName(), QStringLiteral("Command1"));
    keys({"ctrl+j"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->journalWindow(), 10000);
    QVERIFY(waitForFocus(m_form->dialogs()->journalWindow()));
    keys({"Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == m_form.get(), 10000);
    QTRY_COMPARE(focusName(), QStringLiteral("Command1"));
    // And it stays there: the information panel does not take it.
    QTest::qWait(1000);
    QCOMPARE(focusName(), QStringLiteral("Command1"));
}

// A real box in the mailing window ("Введите номер получателя."), closed
// with Enter: the focus is back on the command that had it, in that window.
void TestKeyboard::aBoxGivesTheFocusBack()
{
    SetMessageBoxHandler({});
    keys({"ctrl+m"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->mailingWindow(), 10000);
    MailingWindow *window = m_form->dialogs()->mailingWindow();
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QStringLiteral("txtNumber"));
    keys({"Tab"});
    QTRY_COMPARE(focusName(), QStringLiteral("addNumberCommand"));
    // The box runs its own loop: it is looked at and closed from a timer.
    QPointer<QWidget> boxParent;
    bool closed = false;
    QTimer poll;
    poll.setInterval(100);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || closed || !box->isActiveWindow())
            return;
        closed = true;
        boxParent = box->parentWidget();
        keys({"Return"});
    });
    poll.start();
    keys({"space"});
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    poll.stop();
    QCOMPARE(boxParent.data(), static_cast<QWidget *>(window));
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    QTRY_COMPARE(focusWindow(), static_cast<QWidget *>(window));
    QTRY_COMPARE(focusName(), QStringLiteral("addNumberCommand"));
    QTest::qWait(1000);
    QCOMPARE(focusName(), QStringLiteral("addNumberCommand"));
}

// With the Russian layout active, the keys a Russian user presses: Ctrl
// with the key of Ь (where M is) opens the mailing, Alt+Д adds a number,
// Enter another, Alt+О sends; Alt+А opens Адресная книга.
void TestKeyboard::accessKeysInTheRussianLayout()
{
    QString why;
    if (!useRussianLayout(true, &why)) {
        QSKIP(qPrintable(QStringLiteral("the Russian layout cannot be switched on%1: %2")
                             .arg(RunningUnderWine() ? QStringLiteral(" under Wine") : QString(), why)));
    }
    m_russian = true;
    const AltKeys altKeys;
    m_form->findChild<QPlainTextEdit *>("txtMessage")->setPlainText(QStringLiteral("Собрание в 19:00"));
    keys({"ctrl+Cyrillic_softsign"});
    QTRY_VERIFY_WITH_TIMEOUT(m_form->dialogs()->mailingWindow(), 10000);
    MailingWindow *window = m_form->dialogs()->mailingWindow();
    QVERIFY(waitForFocus(window));
    QTRY_COMPARE(focusName(), QStringLiteral("txtNumber"));
    type(QStringLiteral("7001"));
    keys({"alt+Cyrillic_de"});
    QTRY_COMPARE(window->mailing()->rowCount(), 1);
    type(QStringLiteral("7002"));
    keys({"Return"});
    QTRY_COMPARE(window->mailing()->rowCount(), 2);
    keys({"alt+Cyrillic_o"});
    QTRY_VERIFY_WITH_TIMEOUT(window->mailing()->runDone() == 2 && !window->mailing()->running(), 20000);
    QCOMPARE(m_server->requestCount("POST"), 2);
    // The program saw the Russian letters, so the labels' own access keys
    // answered, not the English layout's stand-ins for them.
    QVERIFY2(altKeys.seen.contains(0x414) && altKeys.seen.contains(0x41E) && !altKeys.seen.contains(Qt::Key_J),
             qPrintable(altKeys.names()));
    QVERIFY(m_boxes.isEmpty());

    QVERIFY(waitUntilActive(m_form.get()));
    auto *menu = m_form->findChild<QMenu *>(QStringLiteral("mnuAddressBook"));
    QVERIFY(menu);
    keys({"alt+Cyrillic_a"});
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 10000);
    keys({"Escape"});
    QTRY_VERIFY(!menu->isVisible());
}

TELVORO_APP_TEST_MAIN(TestKeyboard)

#include "tst_keyboard.moc"
