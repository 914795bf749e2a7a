#pragma once

// Control map of the address-book window (design name — role — caption):
//   Form3     address-book window      "Адресная книга"
//   q         frame                    "Ваша адресная книга"
//   Label1    column caption           "№"
//   Label2    column caption           "Имя"
//   Label3    column caption           "Фамилия"
//   Label4    column caption           "Сотовый телефон"
//   Label5    column caption           "E-mail адрес"
//   MSGrid    the subscribers' grid    (no header row; a spare row last)
//   Label10   open add-subscriber      "добавить"
//   Label6    delete the current row   "удалить"
//   Label8    save the grid            "сохранить"
//   Label9    pick the row's phone     "выбрать абонента"
//   Label7    close command            "закрыть форму"
//   sendSelectedCommand  open the mailing with the selected rows  "отправить выбранным"
// The pick reaches the main window as phonePicked().

#include "addressbook/addressbookfile.h"

#include <QString>
#include <QThread>
#include <QWidget>

#include <memory>
#include <optional>

class QGroupBox;
class QLabel;

namespace telvoro {

// The object names of the controls above, for the constructor and the tests.
namespace Form3Names {
constexpr auto Window = "Form3";
constexpr auto Frame = "q";
constexpr auto NumberCaption = "Label1";
constexpr auto FirstNameCaption = "Label2";
constexpr auto LastNameCaption = "Label3";
constexpr auto MobilePhoneCaption = "Label4";
constexpr auto EmailCaption = "Label5";
constexpr auto Grid = "MSGrid";
constexpr auto Add = "Label10";
constexpr auto Delete = "Label6";
constexpr auto Save = "Label8";
constexpr auto Pick = "Label9";
constexpr auto Close = "Label7";
constexpr auto SendSelected = "sendSelectedCommand";
}  // namespace Form3Names

class CommandLabel;
class FixedRowGrid;
class AddressBookModel;

// The address-book window "Адресная книга": lists the subscribers of the
// address-book file, deletes on the grid only, saves the grid back, and picks
// a subscriber's phone for the main window. A top-level window without an
// owner, destroyed when it closes.
class Form3 : public QWidget
{
    Q_OBJECT
public:
    explicit Form3(const QString &folder);
    ~Form3() override;

    // Reads the address book into the grid; runs once, before the window is
    // shown. Message boxes (the first-start notice, read problems) come up
    // from here. Returns false when the window was destroyed meanwhile.
    bool Form_Load();

    // An entry the add-subscriber window has just appended to the file: shown
    // before the spare row, so that a save from here keeps it. added is the
    // append's result: when it started from the file this window loaded, the
    // window follows the file, and its save is not taken for a foreign change.
    void AddEntry(const AddressBookEntry &entry, const SaveResult &added = SaveResult());

    AddressBookModel *model() const { return m_model; }
    // Whether the file was read at load, so that a save may replace it.
    bool canSave() const { return m_loaded; }

signals:
    // "добавить": the opener shows the add-subscriber window.
    void addSubscriberRequested();
    // The pick ("выбрать абонента", a double-click): the phone of the current
    // row, for the main window's txtPhone; the window closes after it.
    void phonePicked(const QString &phone);
    // "отправить выбранным": the selected rows' entries (the current row's
    // when none is selected), in grid order, for the several-recipients window.
    void sendToSelectedRequested(const QList<AddressBookEntry> &entries);

private:
    void Label10_Click();  // добавить
    void Label6_Click();   // удалить
    void Label8_Click();   // сохранить
    void Label9_Click();   // выбрать абонента
    void Label7_Click();   // закрыть форму
    void MSGrid_DblClick();
    void sendSelectedCommand_Click();
    void Pick();
    int currentRow() const;

    QGroupBox *q = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    FixedRowGrid *MSGrid = nullptr;
    CommandLabel *Label10 = nullptr;
    CommandLabel *Label6 = nullptr;
    CommandLabel *Label8 = nullptr;
    CommandLabel *Label9 = nullptr;
    CommandLabel *Label7 = nullptr;
    CommandLabel *sendSelectedCommand = nullptr;

private:
    QString m_folder;
    // The file read on a thread of its own while the window is made; the
    // load takes it (a missing file is then recovered as ever).
    std::unique_ptr<QThread> m_reader;
    std::optional<AddressBookReadResult> m_earlyRead;
    AddressBookModel *m_model = nullptr;
    bool m_loaded = false;
    FileStamp m_stamp;  // the file as this window last read or wrote it
};

}  // namespace telvoro
