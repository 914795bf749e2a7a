#pragma once

// Controls of the message templates window (name — role — caption):
//   TemplatesWindow  the window                  "Шаблоны сообщений"
//   frame            frame                       "Ваши шаблоны"
//   lstTemplates     the templates by name       (Enter or a double-click inserts)
//   lbCount          how many                    "Шаблонов: 3 из 1000"
//   textCaption      the preview's caption       "Текст шаблона:"
//   txtPreview       the chosen one's text, read-only
//   lbLength         its length by the counter's rules  "Символов: 47 из 200"
//   lbInfo           why the file is not changed (another format, damaged)
//   addCommand       the message box's text as a new one  "добавить из сообщения"
//   editCommand      name and text of the chosen one      "изменить…"
//   deleteCommand    remove the chosen one (asks first)   "удалить"
//   insertCommand    into the message box, then close     "вставить"
//   closeCommand     close                       "закрыть форму"
// The name asked for a new template: QInputDialog "templateNameDialog",
// titled "Новый шаблон". The editor: TemplateEditor, below.

#include "templates/templatesfile.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QGroupBox;
class QInputDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace telvoro {

namespace TemplatesWindowNames {
constexpr auto Window = "TemplatesWindow";
constexpr auto Frame = "frame";
constexpr auto List = "lstTemplates";
constexpr auto Count = "lbCount";
constexpr auto TextCaption = "textCaption";
constexpr auto Preview = "txtPreview";
constexpr auto Length = "lbLength";
constexpr auto Info = "lbInfo";
constexpr auto Add = "addCommand";
constexpr auto Edit = "editCommand";
constexpr auto Delete = "deleteCommand";
constexpr auto Insert = "insertCommand";
constexpr auto Close = "closeCommand";
constexpr auto NameDialog = "templateNameDialog";
}  // namespace TemplatesWindowNames

// Controls of the template editor (name — role — caption):
//   TemplateEditor  the dialog, window-modal     "Изменить шаблон"
//   nameCaption     "Название:"      txtName    the name
//   textCaption     "Текст:"         txtText    the text, the message box's rules
//   counterCaption  "Осталось символов:"  lbLeft
//   saveCommand     "сохранить"      cancelCommand  "отмена"
namespace TemplateEditorNames {
constexpr auto Window = "TemplateEditor";
constexpr auto NameCaption = "nameCaption";
constexpr auto Name = "txtName";
constexpr auto TextCaption = "textCaption";
constexpr auto Text = "txtText";
constexpr auto CounterCaption = "counterCaption";
constexpr auto Left = "lbLeft";
constexpr auto Save = "saveCommand";
constexpr auto Cancel = "cancelCommand";
}  // namespace TemplateEditorNames

class CommandLabel;
class MessageEdit;

// The editor of one template's name and text, shown window-modal with
// open(); saved() carries what the user accepted, and the dialog stays up
// until the opener says the save went through (accept()).
class TemplateEditor : public QDialog
{
    Q_OBJECT
public:
    TemplateEditor(const MessageTemplate &item, QWidget *parent);

    MessageTemplate edited() const;

signals:
    void saveRequested();

private:
    void txtText_Change();

    QLineEdit *txtName = nullptr;
    MessageEdit *txtText = nullptr;
    QLabel *lbLeft = nullptr;
    CommandLabel *saveCommand = nullptr;
    CommandLabel *cancelCommand = nullptr;
};

// The window "Шаблоны сообщений": the templates of the data folder, made
// from the message box's text and put back into it. A top-level window
// without an owner, destroyed when it closes; it reads the file when it
// opens and after each change.
class TemplatesWindow : public QWidget
{
    Q_OBJECT
public:
    // message: the main window's message box as it is now (CR LF breaks).
    TemplatesWindow(const QString &folder, std::function<QString()> message, QWidget *mainWindow);
    ~TemplatesWindow() override;

    // Reads the file; false when the window went away meanwhile.
    bool Form_Load();

    QList<MessageTemplate> templates() const { return m_templates; }
    QInputDialog *nameDialog() const;
    TemplateEditor *editor() const;

signals:
    // "вставить": the text for the message box, line breaks as CR LF.
    void insertRequested(const QString &text);

protected:
private:
    void lstTemplates_Change();
    void addCommand_Click();
    void editCommand_Click();
    void deleteCommand_Click();
    void insertCommand_Click();
    void closeCommand_Click();
    void addNamed(const MessageTemplate &item);
    void saveEdited(const MessageTemplate &old);
    // Reads the file again and chooses the template named select (or the
    // row at fallback).
    void reload(const QString &select, int fallback);
    int currentRow() const;
    // A refusal to change a file of another kind, said in its box.
    bool refuseWhenReadOnly();
    // The chosen row for an edit or a removal; -1, said in a box, when
    // there is none or the file is not changed.
    int rowToChange();

    QGroupBox *frame = nullptr;
    QListWidget *lstTemplates = nullptr;
    QLabel *lbCount = nullptr;
    QPlainTextEdit *txtPreview = nullptr;
    QLabel *lbLength = nullptr;
    QLabel *lbInfo = nullptr;
    CommandLabel *addCommand = nullptr;
    CommandLabel *editCommand = nullptr;
    CommandLabel *deleteCommand = nullptr;
    CommandLabel *insertCommand = nullptr;
    CommandLabel *closeCommand = nullptr;

    TemplatesFile m_file;
    std::function<QString()> m_message;
    QPointer<QWidget> m_mainWindow;
    QList<MessageTemplate> m_templates;
    QString m_readOnly;  // why the file is not changed; empty when it can be
    QPointer<QInputDialog> m_nameDialog;
    QPointer<TemplateEditor> m_editor;
};

}  // namespace telvoro
