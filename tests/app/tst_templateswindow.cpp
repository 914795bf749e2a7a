// The message templates window through the real main window: made from the
// message box, inserted back into it, edited, removed, and a file of another
// kind left alone.

#include "appfixture.h"

#include "app/dialogs.h"
#include "app/form1.h"
#include "gui/commandlabel.h"
#include "gui/messagebox.h"
#include "sending/messageedit.h"
#include "support/testfiles.h"
#include "templates/templatesfile.h"
#include "templates/templateswindow.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QtTest>

using namespace std::chrono_literals;

namespace telvoro {

// Drives the templates window through a real main window and checks the outcome in three places:
// the widgets, the message box and the templates file on disk. Around each test and each data row,
// init prepares the fixture and cleanup stops it; in between, a test calls start and then
// openTemplates. A templates file that the window should show must be written before the window
// opens, since opening is when it is read. Boxes and questions are recorded in m_boxes and
// m_questions instead of waiting for a user, and m_answer is the reply a question gets. The tests
// count those records, so what came before in the same test matters.
class TestTemplatesWindow : public QObject, public MainWindowFixture
{
    Q_OBJECT

private slots:
    // The fixture must be prepared first, as the server is used on the next line. Boxes are
    // recorded from here on, before any window exists that could show one.
    void init();
    // Qt Test calls this after a failed check too, so a test that returns early still has its
    // window stopped.
    void cleanup();
    void opensOneCopy();
    void addFromMessage();
    void addRefusesWhatDoesNotFit();
    void insert_data();
    void insert();
    void editKeepsTheCounterRule();
    void deleteAsksFirst();
    void keyboardAlone();
    void fileOfAnotherKindIsLeftAlone();

private:
    void start();
    TemplatesWindow *openTemplates();
    MessageEdit *messageBox() const { return m_form->findChild<MessageEdit *>("txtMessage"); }
    // The lookup matches both the object name and the type T, so T must be the widget's class or a
    // base of it; otherwise the result is null.
    template<class T>
    static T *child(QWidget *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    // Puts templates on disk without going through the window. A failed QVERIFY here marks the
    // test as failed but returns from this helper alone; the calling test runs on.
    void writeTemplates(const QList<MessageTemplate> &templates)
    {
        QVERIFY(WriteBytes(TemplatesFile(m_dir->path()).path(), FormatTemplates(templates)));
    }
    // Reads the file anew at each call, so a comparison with it shows what was really saved, not
    // what the window holds in memory.
    QList<MessageTemplate> stored() const { return TemplatesFile(m_dir->path()).read().templates; }
};

void TestTemplatesWindow::init()
{
    QVERIFY(prepare());
    m_server->setPage("/content.html", "<html><body>info</body></html>");
    recordBoxes();
}

void TestTemplatesWindow::cleanup()
{
    stop();
}

// Opens the main window over whatever the test has already put in the fixture's folder. A window
// that is not exposed gives a warning and does not end the test.
void TestTemplatesWindow::start()
{
    Form1Options options = formOptions();
    options.gateway.timeout = 10s;
    if (!openForm(options))
        qWarning("main window not exposed");
    // With the list emptied here, a test can compare m_boxes.size() with exactly the boxes its own
    // steps bring up.
    m_boxes.clear();  // the profile's first-start notice
}

// Triggers the menu action instead of pressing keys, so the Ctrl+T shortcut is checked by value
// first. A missing action or another shortcut gives null, which callers check for. With the window
// already open, the same pointer comes back.
TemplatesWindow *TestTemplatesWindow::openTemplates()
{
    QAction *action = m_form->findChild<QAction *>("mTemplates");
    if (!action || action->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_T))
        return nullptr;
    action->trigger();
    TemplatesWindow *window = m_form->dialogs()->templatesWindow();
    if (window && !QTest::qWaitForWindowExposed(window))
        qWarning("templates window not exposed");
    return window;
}

void TestTemplatesWindow::opensOneCopy()
{
    start();
    TemplatesWindow *window = openTemplates();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Шаблоны сообщений"));
    // No parent: it is a window of its own beside the main one, unlike the name dialog and the
    // editor, which have this window as parent.
    QVERIFY(!window->parentWidget());
    QCOMPARE(child<QLabel>(window, TemplatesWindowNames::Count)->text(), QStringLiteral("Шаблонов: 0 из 1000"));
    QCOMPARE(openTemplates(), window);
    const QWidgetList tops = QApplication::topLevelWidgets();
    QCOMPARE(
        std::count_if(tops.cbegin(), tops.cend(),
                      [](QWidget *w) { return w->objectName() == QLatin1String("TemplatesWindow") && w->isVisible(); }),
        1);
    // Closed, it opens anew and reads the file again.
    writeTemplates({{QStringLiteral("a"), QStringLiteral("1")}});
    child<CommandLabel>(window, TemplatesWindowNames::Close)->click();
    QTRY_VERIFY(!window->isVisible());
    TemplatesWindow *again = openTemplates();
    QVERIFY(again && again != window);
    // The first window counted 0 templates; the one written while it was open shows up in the new
    // window.
    QCOMPARE(child<QListWidget>(again, TemplatesWindowNames::List)->count(), 1);
}

void TestTemplatesWindow::addFromMessage()
{
    start();
    messageBox()->setPlainText(QStringLiteral("Здравствуйте, {Имя}! Собрание в пятницу\nв 18:00"));
    TemplatesWindow *window = openTemplates();
    QVERIFY(window);
    child<CommandLabel>(window, TemplatesWindowNames::Add)->click();
    QInputDialog *ask = window->nameDialog();
    QVERIFY(ask);
    QCOMPARE(ask->objectName(), QStringLiteral("templateNameDialog"));
    QCOMPARE(ask->windowTitle(), QStringLiteral("Новый шаблон"));
    QCOMPARE(ask->parentWidget(), window);
    QTRY_VERIFY(ask->isVisible());
    // The proposed name comes from the first line of the text and ends at a whole word: 29 of that
    // line's 39 characters.
    QCOMPARE(ask->textValue(), QStringLiteral("Здравствуйте, {Имя}! Собрание"));
    // Enter takes the proposed name.
    QLineEdit *nameBox = ask->findChild<QLineEdit *>();
    QVERIFY(nameBox);
    QTest::keyClick(nameBox, Qt::Key_Return);
    QTRY_VERIFY(!window->nameDialog());
    const MessageTemplate expected{QStringLiteral("Здравствуйте, {Имя}! Собрание"),
                                   QStringLiteral("Здравствуйте, {Имя}! Собрание в пятницу\nв 18:00")};
    QCOMPARE(stored(), QList<MessageTemplate>{expected});
    auto *list = child<QListWidget>(window, TemplatesWindowNames::List);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(child<QPlainTextEdit>(window, TemplatesWindowNames::Preview)->toPlainText(), expected.text);
    // The line break counts as two: 39 characters, 2 for the break and 7 after it make 48.
    QCOMPARE(child<QLabel>(window, TemplatesWindowNames::Length)->text(), QStringLiteral("Символов: 48 из 200"));

    // The same name again is refused with a box, and the file keeps one.
    child<CommandLabel>(window, TemplatesWindowNames::Add)->click();
    QVERIFY(window->nameDialog());
    // Differs from the stored name just by the spaces around it, so the refusal also shows that
    // those do not make a name new.
    window->nameDialog()->setTextValue(QStringLiteral("  Здравствуйте, {Имя}! Собрание "));
    window->nameDialog()->accept();
    QTRY_COMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().text.contains(QStringLiteral("уже есть")), qPrintable(m_boxes.first().text));
    QCOMPARE(stored().size(), 1);
}

// Nothing was put into the message box, so Add stops with an error box before asking for a name,
// and no templates file comes into being.
void TestTemplatesWindow::addRefusesWhatDoesNotFit()
{
    start();
    TemplatesWindow *window = openTemplates();
    QVERIFY(window);
    child<CommandLabel>(window, TemplatesWindowNames::Add)->click();
    QVERIFY(!window->nameDialog());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().icon, MessageIcon::Critical);
    QVERIFY(!QFile::exists(TemplatesFile(m_dir->path()).path()));
}

void TestTemplatesWindow::insert_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replaced");
    // The answer here is No, yet the text must go in: that can only happen when no question is
    // asked.
    QTest::newRow("empty box: no question") << QString() << false << false << true;
    QTest::newRow("text kept on Нет") << QStringLiteral("моё") << false << true << false;
    QTest::newRow("text replaced on Да") << QStringLiteral("моё") << true << true << true;
}

void TestTemplatesWindow::insert()
{
    QFETCH(QString, before);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, replaced);
    writeTemplates({{QStringLiteral("первый"), QStringLiteral("раз")},
                    {QStringLiteral("второй"), QStringLiteral("Строка один\nстрока два")}});
    start();
    messageBox()->setPlainText(before);
    TemplatesWindow *window = openTemplates();
    QVERIFY(window);
    auto *list = child<QListWidget>(window, TemplatesWindowNames::List);
    list->setFocus();
    list->setCurrentRow(1);
    // Set before the key press, because the question is asked and answered while keyClick runs;
    // the checks below do not wait.
    m_answer = answer;
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(m_questions.size(), asked ? 1 : 0);
    if (asked)
        QVERIFY2(m_questions.first().text.contains(QStringLiteral("«второй»")), qPrintable(m_questions.first().text));
    if (replaced) {
        // The file keeps a bare \n, while the message box gives its text with \r\n.
        QCOMPARE(messageBox()->messageText(), QStringLiteral("Строка один\r\nстрока два"));
        // A successful insert closes the templates window; a refused one leaves it open for
        // another choice.
        QTRY_VERIFY(!window->isVisible());
    } else {
        QCOMPARE(messageBox()->messageText(), before);
        QVERIFY(window->isVisible());
    }
    QVERIFY(m_boxes.isEmpty());
}

void TestTemplatesWindow::editKeepsTheCounterRule()
{
    writeTemplates({{QStringLiteral("а"), QStringLiteral("1")}, {QStringLiteral("б"), QStringLiteral("2")}});
    start();
    TemplatesWindow *window = openTemplates();
    QVERIFY(window);
    // No row is selected by the test: the window opens with the first template current, and that
    // is the one edited.
    child<CommandLabel>(window, TemplatesWindowNames::Edit)->click();
    TemplateEditor *editor = window->editor();
    QVERIFY(editor);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Изменить шаблон"));
    QCOMPARE(editor->parentWidget(), window);
    auto *text = child<MessageEdit>(editor, TemplateEditorNames::Text);
    // The message box's own rules: a line break counts two, 200 at most.
    text->setFocus();
    text->setPlainText(QString(197, u'я'));
    // setPlainText leaves the cursor at the start, so without this the line break would go in
    // before the text.
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Return);
    // 197 letters and 2 for the break make 199, so x fills the box to 200 and y and z are dropped.
    QTest::keyClicks(text, QStringLiteral("xyz"));
    QCOMPARE(text->messageLength(), 200);
    QCOMPARE(child<QLabel>(editor, TemplateEditorNames::Left)->text(), QStringLiteral("0"));
    // A rename onto the other's name: a box over the editor, which stays.
    child<QLineEdit>(editor, TemplateEditorNames::Name)->setText(QStringLiteral("б"));
    child<CommandLabel>(editor, TemplateEditorNames::Save)->click();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().title, QStringLiteral("Изменить шаблон"));
    QVERIFY(editor->isVisible());
    child<QLineEdit>(editor, TemplateEditorNames::Name)->setText(QStringLiteral("в"));
    QTest::keyClick(child<QLineEdit>(editor, TemplateEditorNames::Name), Qt::Key_Return);
    QTRY_VERIFY(!window->editor());
    const QList<MessageTemplate> now = stored();
    QCOMPARE(now.size(), 2);
    // The renamed template keeps its place: «в» sorts after «б» but still comes first.
    QCOMPARE(now.first().name, QStringLiteral("в"));
    QCOMPARE(now.first().text, QString(197, u'я') + QStringLiteral("\nx"));
    QCOMPARE(child<QListWidget>(window, TemplatesWindowNames::List)->currentItem()->text(), QStringLiteral("в"));
}

void TestTemplatesWindow::deleteAsksFirst()
{
    writeTemplates({{QStringLiteral("а"), QStringLiteral("1")}, {QStringLiteral("б"), QStringLiteral("2")}});
    start();
    TemplatesWindow *window = openTemplates();
    QVERIFY(window);
    auto *list = child<QListWidget>(window, TemplatesWindowNames::List);
    list->setFocus();
    list->setCurrentRow(0);
    m_answer = false;
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(stored().size(), 2);
    m_answer = true;
    child<CommandLabel>(window, TemplatesWindowNames::Delete)->click();
    // The questions add up over the test: one from the refused key press, one from this click. The
    // refusal left row 0 current, so the click deletes «а».
    QCOMPARE(m_questions.size(), 2);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(stored(), (QList<MessageTemplate>{{QStringLiteral("б"), QStringLiteral("2")}}));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentRow(), 0);
}

void TestTemplatesWindow::keyboardAlone()
{
    writeTemplates({{QStringLiteral("а"), QStringLiteral("1")}});
    start();
    TemplatesWindow *window = openTemplates();
    QVERIFY(window);
    auto *list = child<QListWidget>(window, TemplatesWindowNames::List);
    // Focus arrives some time after the window is shown, and the Tab round below has to begin at
    // the list.
    QTRY_COMPARE(QApplication::focusWidget(), list);
    QStringList order;
    // Six other stops and the step back to the list make seven, which proves that the round
    // closes. Each Tab goes to the widget that has the focus at that moment.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order,
             (QStringList{"txtPreview", "addCommand", "editCommand", "deleteCommand", "insertCommand", "closeCommand",
                          "lstTemplates"}));
    QCOMPARE(list->accessibleName(), QStringLiteral("Шаблоны"));
    // The caption's buddy is the preview, so a shortcut letter in the caption would lead there.
    QCOMPARE(child<QLabel>(window, TemplatesWindowNames::TextCaption)->buddy(),
             child<QPlainTextEdit>(window, TemplatesWindowNames::Preview));
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
}

void TestTemplatesWindow::fileOfAnotherKindIsLeftAlone()
{
    // The third line breaks off after the name, with no tab and no text. The second is whole,
    // which is why the list still shows one template.
    const QByteArray foreign = "Telvoro templates\t1\nT\tа\t1\nT\tоборван";
    QVERIFY(WriteBytes(TemplatesFile(m_dir->path()).path(), foreign));
    start();
    messageBox()->setPlainText(QStringLiteral("новый"));
    TemplatesWindow *window = openTemplates();
    QVERIFY(window);
    auto *info = child<QLabel>(window, TemplatesWindowNames::Info);
    QVERIFY(info->isVisible());
    QVERIFY2(info->text().contains(QStringLiteral("повреждён (строка 3)")), qPrintable(info->text()));
    QCOMPARE(child<QListWidget>(window, TemplatesWindowNames::List)->count(), 1);
    for (const char *command : {TemplatesWindowNames::Add, TemplatesWindowNames::Edit, TemplatesWindowNames::Delete})
        child<CommandLabel>(window, command)->click();
    // Add, Edit and Delete are each refused with a box of their own; neither the name dialog nor
    // the editor opens.
    QCOMPARE(m_boxes.size(), 3);
    QVERIFY(!window->nameDialog() && !window->editor());
    // Compared byte for byte: the broken last line must survive as well, not just the template
    // that could be read.
    QCOMPARE(ReadBytes(TemplatesFile(m_dir->path()).path()), foreign);
    // What is there still goes into the message box.
    m_answer = true;
    child<CommandLabel>(window, TemplatesWindowNames::Insert)->click();
    QCOMPARE(messageBox()->messageText(), QStringLiteral("1"));
}

}  // namespace telvoro

using namespace telvoro;
TELVORO_APP_TEST_MAIN(TestTemplatesWindow)

#include "tst_templateswindow.moc"
