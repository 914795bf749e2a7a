#pragma once

// Controls of the send journal window (name — role — caption):
//   JournalWindow   the window               "Журнал отправки"
//   frame           frame                    "Попытки отправки"
//   searchCaption   search caption           "Поиск:"
//   txtSearch       search box               (number, name or text, as you type)
//   lbCount         how many are shown       "Записей: …"
//   timeCaption … outcomeCaption             "Дата", "Номер", "Имя", "Сообщение", "Итог"
//   grid            the records, newest first
//   lbRow           the current row's cell that the grid cuts short, in full
//   lbInfo          what the read found      (a torn line, a file that is not a journal)
//   resendCommand   back into the compose area  "Отправить снова"
//   deleteCommand   remove the selected ones    "Удалить"
//   clearCommand    remove every record         "Очистить журнал"
//   closeCommand    close                       "закрыть форму"

#include "journal/journal.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace telvoro {

namespace JournalWindowNames {
constexpr auto Window = "JournalWindow";
constexpr auto Frame = "frame";
constexpr auto SearchCaption = "searchCaption";
constexpr auto Search = "txtSearch";
constexpr auto Count = "lbCount";
constexpr auto TimeCaption = "timeCaption";
constexpr auto PhoneCaption = "phoneCaption";
constexpr auto NameCaption = "nameCaption";
constexpr auto MessageCaption = "messageCaption";
constexpr auto OutcomeCaption = "outcomeCaption";
constexpr auto Grid = "grid";
constexpr auto Info = "lbInfo";
constexpr auto Resend = "resendCommand";
constexpr auto Delete = "deleteCommand";
constexpr auto Clear = "clearCommand";
constexpr auto Close = "closeCommand";
}  // namespace JournalWindowNames

class CommandLabel;
class FixedRowGrid;
class JournalModel;

// The journal window: every send attempt, newest first, with a search and
// the commands to send one again, to remove some and to clear the journal.
// A top-level window without an owner, destroyed when it closes; it reads the
// file when it opens and after each change.
class JournalWindow : public QWidget
{
    Q_OBJECT
public:
    // journal: the program's one journal of its data folder.
    JournalWindow(std::shared_ptr<Journal> journal, QWidget *mainWindow);
    ~JournalWindow() override;

    // Reads the journal; runs before the window is shown and again when the
    // opener brings an open window to the front. Returns false when the
    // window went away meanwhile.
    bool Form_Load();

    JournalModel *model() const { return m_model; }

signals:
    // "Отправить снова": the record's number, name and text for the compose
    // area. confirmed: the record's outcome was unknown and the user said to
    // send it again all the same.
    void resendRequested(const QString &phone, const QString &name, const QString &text, bool confirmed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void txtSearch_Change();
    void resendCommand_Click();
    void fitOutcomeColumn();
    void deleteCommand_Click();
    void clearCommand_Click();
    void closeCommand_Click();
    void reload(qint64 keepId, int fallbackRow);
    void showCount();
    int currentRow() const;

    QGroupBox *frame = nullptr;
    QLabel *searchCaption = nullptr;
    QLineEdit *txtSearch = nullptr;
    QLabel *lbCount = nullptr;
    FixedRowGrid *grid = nullptr;
    QLabel *lbRow = nullptr;
    QLabel *lbInfo = nullptr;
    CommandLabel *resendCommand = nullptr;
    CommandLabel *deleteCommand = nullptr;
    CommandLabel *clearCommand = nullptr;
    CommandLabel *closeCommand = nullptr;

    std::shared_ptr<Journal> m_journal;
    QPointer<QWidget> m_mainWindow;
    JournalModel *m_model = nullptr;
};

}  // namespace telvoro
