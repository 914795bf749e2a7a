/*
 * Shows the saved templates in a list with a preview, and lets the user add, edit, delete or
 * insert one. reload fills m_templates and the list row for row from the file, so a row number
 * indexes both; the commands work on copies taken from there and call reload after trying to
 * change the file. TemplateEditor only collects input and emits saveRequested, while
 * TemplatesWindow writes the file and closes the editor. The constructor leaves the list empty, so
 * Form_Load has to run before templates appear. Inserting emits insertRequested and closes the
 * window.
 */
#include "templates/templateswindow.h"

#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "gui/rowfocuslist.h"
#include "gui/windowkeys.h"
#include "sending/messageedit.h"
#include "sending/messagetext.h"

#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

namespace telvoro {

namespace {

constexpr int kWidth = 7800;
constexpr int kHeight = 5040;
const QString kTitle = QStringLiteral("Шаблоны сообщений");
const QString kEditorTitle = QStringLiteral("Изменить шаблон");

constexpr int kEditorWidth = 5400;
constexpr int kEditorHeight = 3360;

QString LengthText(const QString &text)
{
    return QStringLiteral("Символов: %1 из %2").arg(MessageLength(text)).arg(kMessageLimit);
}

// The list shows a template's name; its text is in the preview.
QString ShownName(const MessageTemplate &item)
{
    return item.name;
}

}  // namespace

// Fills the fields from item but keeps no copy of it; the caller remembers the original and
// handles saveRequested. Nothing here closes the editor on saving, so it can stay open when a save
// is refused.
TemplateEditor::TemplateEditor(const MessageTemplate &item, QWidget *parent)
    : QDialog(parent)
{
    using namespace TemplateEditorNames;
    setObjectName(QLatin1String(Window));
    setWindowTitle(kEditorTitle);
    setWindowModality(Qt::WindowModal);
    setFixedSize(TwipsRect(0, 0, kEditorWidth, kEditorHeight).size());
    setFont(UiFont(8.25, true));

    auto *nameCaption = MakeCaption(QStringLiteral("Название:"), NameCaption, TwipsRect(120, 165, 1000, 195),
                                    UiFont(8.25, true), this);
    txtName = MakeTextBox(Name, TwipsRect(1200, 120, kEditorWidth - 1320, 285), this);
    txtName->setMaxLength(MaxTemplateName);
    txtName->setText(item.name);
    nameCaption->setBuddy(txtName);

    auto *textCaption = MakeCaption(QStringLiteral("Текст:"), TextCaption, TwipsRect(120, 540, 1000, 195),
                                    UiFont(8.25, true), this);
    auto *counterCaption = MakeCaption(QStringLiteral("Осталось символов:"), CounterCaption,
                                       TwipsRect(2880, 540, 1620, 195), UiFont(8.25, true), this);
    lbLeft = new QLabel(this);
    lbLeft->setObjectName(QLatin1String(Left));
    lbLeft->setGeometry(TwipsRect(4560, 540, 720, 195));
    lbLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbLeft->setFont(UiFont(8.25, true));
    SetTextColor(lbLeft, Colors::Red);
    txtText = new MessageEdit(this);
    txtText->setObjectName(QLatin1String(Text));
    txtText->setGeometry(TwipsRect(120, 780, kEditorWidth - 240, 1980));
    txtText->setFont(UiFont(9.75));
    txtText->setTabChangesFocus(true);
    txtText->setPlainText(item.text);
    textCaption->setBuddy(txtText);
    counterCaption->setBuddy(lbLeft);

    saveCommand = MakeCommand(QStringLiteral("сохранить"), Save, TwipsRect(120, 2940, 1500, 255), this, Colors::Navy);
    cancelCommand = MakeCommand(QStringLiteral("отмена"), Cancel, TwipsRect(kEditorWidth - 1620, 2940, 1500, 255),
                                this);
    setTabOrder(txtName, txtText);
    setTabOrder(txtText, saveCommand);
    setTabOrder(saveCommand, cancelCommand);

    // Connected after setPlainText, so the first text does not update the counter; the call to
    // txtText_Change at the end does.
    connect(txtText, &QPlainTextEdit::textChanged, this, &TemplateEditor::txtText_Change);
    connect(saveCommand, &CommandLabel::clicked, this, &TemplateEditor::saveRequested);
    connect(txtName, &QLineEdit::returnPressed, this, &TemplateEditor::saveRequested);
    saveCommand->setAccessKey(QChar(u'С'));
    cancelCommand->setAccessKey(QChar(u'О'));
    // The name box's Enter saves already.
    SetMainCommand(this, saveCommand, [this] { return !txtName->hasFocus(); });
    connect(cancelCommand, &CommandLabel::clicked, this, &QDialog::reject);
    txtText_Change();
    txtName->setFocus();
}

// messageText gives CR LF and keeps no-break spaces; turning the breaks back into "\n" gives the
// stored form, so an untouched text compares equal to the original. The trimmed name is the one
// saved.
MessageTemplate TemplateEditor::edited() const
{
    return {txtName->text().trimmed(), NormalizeLineBreaks(txtText->messageText())};
}

void TemplateEditor::txtText_Change()
{
    lbLeft->setText(QString::number(txtText->remaining()));
}

// message is called each time the main window's text is needed, so add and insert see it as it is
// at that moment. It may be empty: both callers test it first and take an empty text instead.
TemplatesWindow::TemplatesWindow(const QString &folder, std::function<QString()> message, QWidget *mainWindow)
    : QWidget(nullptr)
    , m_file(folder)
    , m_message(std::move(message))
    , m_mainWindow(mainWindow)
{
    using namespace TemplatesWindowNames;
    SetUpDialogWindow(this, Window, kTitle, QStringLiteral("templates"), kWidth, kHeight);
    setFont(UiFont(8.25, true));

    frame = new FrameBox(QStringLiteral("Ваши шаблоны"), this);
    frame->setObjectName(QLatin1String(Frame));
    frame->setGeometry(TwipsRect(0, 120, kWidth - 60, 4440));
    frame->setFont(UiFont(8.25, true));

    lstTemplates = new RowFocusList<QListWidget>(frame);
    lstTemplates->setObjectName(QLatin1String(List));
    lstTemplates->setAccessibleName(QStringLiteral("Шаблоны"));
    lstTemplates->setAccessibleDescription(QStringLiteral("Enter вставляет шаблон в текст сообщения"));
    lstTemplates->setGeometry(TwipsRect(120, 300, 3000, 3480));
    lstTemplates->setFont(UiFont());
    lstTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    lstTemplates->setTabKeyNavigation(false);
    lstTemplates->setUniformItemSizes(true);

    lbCount = new QLabel(frame);
    lbCount->setObjectName(QLatin1String(Count));
    lbCount->setGeometry(TwipsRect(120, 3840, 3000, 195));
    lbCount->setFont(UiFont(8.25, true));
    SetTextColor(lbCount, Colors::Grey);

    auto *textCaption = MakeCaption(QStringLiteral("Текст шаблона:"), TextCaption, TwipsRect(3240, 300, 2000, 195),
                                    UiFont(8.25, true), frame);
    txtPreview = new QPlainTextEdit(frame);
    txtPreview->setObjectName(QLatin1String(Preview));
    txtPreview->setGeometry(TwipsRect(3240, 540, kWidth - 3480, 3240));
    txtPreview->setFont(UiFont(9.75));
    txtPreview->setReadOnly(true);
    txtPreview->setTabChangesFocus(true);
    textCaption->setBuddy(txtPreview);

    lbLength = new QLabel(frame);
    lbLength->setObjectName(QLatin1String(Length));
    lbLength->setGeometry(TwipsRect(3240, 3840, kWidth - 3480, 195));
    lbLength->setFont(UiFont(8.25, true));
    SetTextColor(lbLength, Colors::Grey);

    lbInfo = new QLabel(frame);
    lbInfo->setObjectName(QLatin1String(Info));
    lbInfo->setGeometry(TwipsRect(120, 4080, kWidth - 300, 300));
    lbInfo->setFont(UiFont());
    lbInfo->setTextFormat(Qt::PlainText);
    lbInfo->setWordWrap(true);
    SetTextColor(lbInfo, Colors::Red);
    lbInfo->hide();

    addCommand = MakeCommand(QStringLiteral("добавить из сообщения"), Add, TwipsRect(60, 4680, 2220, 255), this);
    editCommand = MakeCommand(QStringLiteral("изменить…"), Edit, TwipsRect(2340, 4680, 1200, 255), this);
    deleteCommand = MakeCommand(QStringLiteral("удалить"), Delete, TwipsRect(3600, 4680, 1020, 255), this);
    insertCommand = MakeCommand(QStringLiteral("вставить"), Insert, TwipsRect(4680, 4680, 1380, 255), this,
                                Colors::Navy);
    closeCommand = MakeCommand(QStringLiteral("закрыть форму"), Close, TwipsRect(kWidth - 120 - 1500, 4680, 1500, 255),
                               this);
    addCommand->setToolTip(QStringLiteral("Сохранить текст сообщения из главного окна как шаблон"));
    insertCommand->setToolTip(QStringLiteral("Заменить текст сообщения текстом шаблона (Enter)"));
    deleteCommand->setToolTip(QStringLiteral("Удалить выбранный шаблон (Delete)"));

    setTabOrder(lstTemplates, txtPreview);
    setTabOrder(txtPreview, addCommand);
    setTabOrder(addCommand, editCommand);
    setTabOrder(editCommand, deleteCommand);
    setTabOrder(deleteCommand, insertCommand);
    setTabOrder(insertCommand, closeCommand);
    CloseOnEscape(this, closeCommand);
    SetDeleteKey(lstTemplates, [this] { deleteCommand_Click(); });
    addCommand->setAccessKey(QChar(u'Д'));
    editCommand->setAccessKey(QChar(u'И'));
    deleteCommand->setAccessKey(QChar(u'У'));
    insertCommand->setAccessKey(QChar(u'В'));
    closeCommand->setAccessKey(QChar(u'З'));
    // Enter on the list inserts (its activation). No window-wide Enter: with
    // one, the name dialog's Return did not reach its OK under openbox.

    connect(lstTemplates, &QListWidget::currentRowChanged, this, &TemplatesWindow::lstTemplates_Change);
    connect(lstTemplates, &QListWidget::itemActivated, this, &TemplatesWindow::insertCommand_Click);
    connect(addCommand, &CommandLabel::clicked, this, &TemplatesWindow::addCommand_Click);
    connect(editCommand, &CommandLabel::clicked, this, &TemplatesWindow::editCommand_Click);
    connect(deleteCommand, &CommandLabel::clicked, this, &TemplatesWindow::deleteCommand_Click);
    connect(insertCommand, &CommandLabel::clicked, this, &TemplatesWindow::insertCommand_Click);
    connect(closeCommand, &CommandLabel::clicked, this, &TemplatesWindow::closeCommand_Click);
    lstTemplates->setFocus();
}

TemplatesWindow::~TemplatesWindow() = default;

QInputDialog *TemplatesWindow::nameDialog() const
{
    return m_nameDialog;
}

TemplateEditor *TemplatesWindow::editor() const
{
    return m_editor;
}

bool TemplatesWindow::Form_Load()
{
    // reload may show a message box, and the window could be destroyed while it is open. The
    // guarded pointer turns null then, so the caller gets false and must not use the window.
    QPointer<TemplatesWindow> self(this);
    reload(QString(), 0);
    return self;
}

// Reads the file again and rebuilds the list, choosing the current row by name first: the first
// template called select wins. Without a match fallback is clamped to the list, so row 2 after a
// removal that leaves 2 templates becomes 1, and -1 becomes 0.
void TemplatesWindow::reload(const QString &select, int fallback)
{
    const TemplatesRead read = m_file.read();
    m_templates = read.templates;
    // Non-empty when the file must not be written; it then holds the reason, which
    // refuseWhenReadOnly shows. A missing file without an error is writable, so the first add can
    // go ahead.
    m_readOnly = read.writable() ? QString() : read.error;
    lstTemplates->clear();
    int chosen = -1;
    for (int row = 0; row < m_templates.size(); ++row) {
        auto *item = new QListWidgetItem(ShownName(m_templates.at(row)), lstTemplates);
        // Heard with the name as the list moves, before the preview is.
        item->setData(Qt::AccessibleDescriptionRole, m_templates.at(row).text.simplified());
        if (chosen < 0 && !select.isEmpty() && m_templates.at(row).name == select)
            chosen = row;
    }
    if (chosen < 0 && !m_templates.isEmpty())
        chosen = std::clamp(fallback, 0, int(m_templates.size()) - 1);
    lstTemplates->setCurrentRow(chosen);
    // currentRowChanged is emitted only when the row number changes, so this call refreshes the
    // preview when the same row now holds another text.
    lstTemplates_Change();
    lbCount->setText(QStringLiteral("Шаблонов: %1 из %2").arg(m_templates.size()).arg(MaxTemplates));
    lbInfo->setText(read.status == TemplatesRead::Unreadable ? read.error : m_readOnly);
    lbInfo->setVisible(!lbInfo->text().isEmpty());
    lbInfo->setAccessibleName(lbInfo->text());
    // Last, so the list and the labels are up to date while the box is open and nothing here
    // touches the window after it.
    if (read.status == TemplatesRead::Unreadable)
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    MessageLines({QStringLiteral("Шаблоны не удалось прочитать."), read.error}));
}

// The range test covers the moments when the list and m_templates differ in length, as while
// reload clears and refills the list; callers can index m_templates with any result but -1.
int TemplatesWindow::currentRow() const
{
    const int row = lstTemplates->currentRow();
    return row >= 0 && row < m_templates.size() ? row : -1;
}

void TemplatesWindow::lstTemplates_Change()
{
    const int row = currentRow();
    const QString text = row >= 0 ? m_templates.at(row).text : QString();
    txtPreview->setPlainText(text);
    txtPreview->setAccessibleName(row >= 0 ? QStringLiteral("Текст шаблона «%1»").arg(m_templates.at(row).name)
                                           : QStringLiteral("Текст шаблона"));
    lbLength->setText(row >= 0 ? LengthText(text) : QString());
}

bool TemplatesWindow::refuseWhenReadOnly()
{
    if (m_readOnly.isEmpty())
        return false;
    ShowMessage(this, MessageIcon::Critical, kTitle, m_readOnly);
    return true;
}

// The common gate for edit and delete: -1 means stop, and any message has been shown by then. An
// open name dialog or editor stops it silently, and the read-only reason comes before the missing
// choice.
int TemplatesWindow::rowToChange()
{
    if (m_nameDialog || m_editor || refuseWhenReadOnly())
        return -1;
    const int row = currentRow();
    if (row < 0)
        ShowMessage(this, MessageIcon::Critical, kTitle, QStringLiteral("Выберите шаблон."));
    return row;
}

void TemplatesWindow::addCommand_Click()
{
    if (m_nameDialog || m_editor || refuseWhenReadOnly())
        return;
    const QString text = NormalizeLineBreaks(m_message ? m_message() : QString());
    // CheckTemplateText would refuse an empty text too; the separate test names the main window as
    // the cause.
    if (text.isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    QStringLiteral("В главном окне нет текста сообщения: сохранять в шаблон нечего."));
        return;
    }
    if (const QString error = CheckTemplateText(text); !error.isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, kTitle, error);
        return;
    }
    // The text is captured by value, so the template gets the message as it was at the click,
    // whatever happens to it while the name is being asked.
    m_nameDialog = AskName(this, TemplatesWindowNames::NameDialog, QStringLiteral("Новый шаблон"),
                           QStringLiteral("Название шаблона:"), ProposedTemplateName(text), addCommand,
                           [this, text](const QString &name) {
                               addNamed({name, text});
                           });
}

// The file is read again on failure as well, because the refusal may come from a change by another
// copy, such as a name taken meanwhile. On success the new template is selected by its name.
void TemplatesWindow::addNamed(const MessageTemplate &item)
{
    const SaveResult saved = m_file.add(item);
    if (!saved) {
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    MessageLines({QStringLiteral("Шаблон не сохранён."), saved.error}));
        reload(QString(), currentRow());
        return;
    }
    reload(item.name, currentRow());
}

void TemplatesWindow::editCommand_Click()
{
    const int row = rowToChange();
    if (row < 0)
        return;
    // A copy, since reload replaces m_templates while the editor may still be open.
    const MessageTemplate old = m_templates.at(row);
    auto *editor = new TemplateEditor(old, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    // old is held by the connection for the editor's whole life, so a second attempt after a
    // refused save still looks for the template as it was when editing began.
    connect(editor, &TemplateEditor::saveRequested, this, [this, old] { saveEdited(old); });
    // finished comes after saving and after cancelling alike, so the focus goes back to the button
    // either way.
    connect(editor, &QDialog::finished, this, [this] {
        activateWindow();
        editCommand->setFocus(Qt::OtherFocusReason);
    });
    editor->open();
}

void TemplatesWindow::saveEdited(const MessageTemplate &old)
{
    if (!m_editor)
        return;
    const MessageTemplate now = m_editor->edited();
    // An unchanged template closes the editor without reading or writing the file.
    if (now == old) {
        m_editor->accept();
        return;
    }
    const SaveResult saved = m_file.replace(old, now);
    if (!saved) {
        // The editor stays up with what the user typed.
        ShowMessage(m_editor, MessageIcon::Critical, kEditorTitle,
                    MessageLines({QStringLiteral("Шаблон не сохранён."), saved.error}));
        reload(old.name, currentRow());
        return;
    }
    // Closed before reload, so that a read error is reported over the window and not under a modal
    // editor.
    m_editor->accept();
    reload(now.name, currentRow());
}

void TemplatesWindow::deleteCommand_Click()
{
    const int row = rowToChange();
    if (row < 0)
        return;
    // Copied before the question, and removed by comparing name and text, so a template changed by
    // another copy in the meantime is refused rather than deleted.
    const MessageTemplate old = m_templates.at(row);
    if (!AskQuestion(this, kTitle, QStringLiteral("Удалить шаблон «%1»?").arg(old.name)))
        return;
    const SaveResult removed = m_file.remove(old);
    if (!removed)
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    MessageLines({QStringLiteral("Шаблон не удалён."), removed.error}));
    // The old row is the fallback, so the next template takes the selection; after removing the
    // last one it moves to the new last.
    reload(QString(), row);
}

// Skips refuseWhenReadOnly because inserting does not write the file: templates read from a
// damaged file can still be used.
void TemplatesWindow::insertCommand_Click()
{
    if (m_nameDialog || m_editor)
        return;
    const int row = currentRow();
    if (row < 0) {
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    m_templates.isEmpty() ? QStringLiteral("Шаблонов пока нет.") : QStringLiteral("Выберите шаблон."));
        return;
    }
    const MessageTemplate chosen = m_templates.at(row);
    const QString current = m_message ? m_message() : QString();
    // Asks only when text would be lost. The message may hold CR LF, so it is normalized before
    // the comparison; a message equal to the template is replaced without a question.
    if (!current.isEmpty() && NormalizeLineBreaks(current) != chosen.text
        && !AskQuestion(this, kTitle,
                        MessageLines({QStringLiteral("В поле сообщения уже есть текст."),
                                      QStringLiteral("Заменить его шаблоном «%1»?").arg(chosen.name)})))
        return;
    // Stored breaks are "\n" and go out as CR LF, so "A\nB" becomes 4 characters.
    emit insertRequested(MessageToWire(chosen.text));
    close();
}

void TemplatesWindow::closeCommand_Click()
{
    close();
}

}  // namespace telvoro
