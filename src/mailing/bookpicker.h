#pragma once

// Controls of the book picker (name — role — caption):
//   BookPicker     the window                 "Выбор из адресной книги"
//   frame          frame                      "Отметьте получателей"
//   searchCaption  search caption             "Поиск:"
//   txtSearch      search box                 (name or number, as you type)
//   lstBook        the entries, checkable
//   lbChecked      how many are ticked        "Отмечено: …"
//   checkAllCommand   tick every one shown    "отметить все"
//   addCommand        add the ticked ones     "добавить отмеченных"
//   cancelCommand     close, adding nothing   "отмена"

#include "addressbook/addressbookentries.h"
#include "mailing/mailing.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;

namespace telvoro {

namespace BookPickerNames {
constexpr auto Window = "BookPicker";
constexpr auto Frame = "frame";
constexpr auto SearchCaption = "searchCaption";
constexpr auto Search = "txtSearch";
constexpr auto Book = "lstBook";
constexpr auto Checked = "lbChecked";
constexpr auto CheckAll = "checkAllCommand";
constexpr auto Add = "addCommand";
constexpr auto Cancel = "cancelCommand";
}  // namespace BookPickerNames

class BookPickModel;
class CommandLabel;

// Ticks entries of the address book for a mailing. Window-modal to the
// mailing window, shown with open(): no loop of its own.
class BookPicker : public QDialog
{
    Q_OBJECT
public:
    BookPicker(const AddressBookEntries &book, QWidget *parent);
    ~BookPicker() override;

    QList<MailingRecipient> checkedRecipients() const;

signals:
    void recipientsChosen(const QList<MailingRecipient> &recipients);

private:
    void txtSearch_Change();
    void checkAllCommand_Click();
    void addCommand_Click();
    void updateCount();

    QGroupBox *frame = nullptr;
    QLabel *searchCaption = nullptr;
    QLineEdit *txtSearch = nullptr;
    QListView *lstBook = nullptr;
    QLabel *lbChecked = nullptr;
    CommandLabel *checkAllCommand = nullptr;
    CommandLabel *addCommand = nullptr;
    CommandLabel *cancelCommand = nullptr;
    BookPickModel *m_model = nullptr;
};

}  // namespace telvoro
