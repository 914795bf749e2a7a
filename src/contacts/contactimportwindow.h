#pragma once

// Control map of the import preview (name — role — caption):
//   ContactImport    import preview window       "Импорт контактов"
//   frame            frame                       "Контакты из файла"
//   lbFile           the file, its format        "Файл: …"
//   lbEncoding       encoding caption (CSV)      "Кодировка"          cmbEncoding
//   lbFirstName …    mapping captions (CSV)      "Имя", "Фамилия", "Сотовый телефон", "E-mail"
//   cmbFirstName …   the column of each field    "(нет)", the file's columns
//   lbWarnings       what the reader read past
//   tblContacts      the entries: tick, fields, remark
//   lbRemark         the current row's remark in full
//   lbCount          "будет добавлено N, пропущено M"
//   cmdAdd           add the ticked entries      "Добавить"
//   cmdTickAll       tick every entry            "отметить все"
//   cmdTickNone      untick every entry          "снять отметки"
//   cmdClose         close, adding nothing       "закрыть форму"

#include "contacts/contactload.h"
#include "contacts/csv.h"
#include "contacts/importplan.h"
#include "groups/groupsfile.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QTableView;

namespace telvoro {

namespace ContactImportWindowNames {
constexpr auto Window = "ContactImport";
constexpr auto Frame = "frame";
constexpr auto File = "lbFile";
constexpr auto EncodingCaption = "lbEncoding";
constexpr auto Encoding = "cmbEncoding";
constexpr auto FirstNameCaption = "lbFirstName";
constexpr auto LastNameCaption = "lbLastName";
constexpr auto MobilePhoneCaption = "lbMobilePhone";
constexpr auto EmailCaption = "lbEmail";
constexpr auto FirstName = "cmbFirstName";
constexpr auto LastName = "cmbLastName";
constexpr auto MobilePhone = "cmbMobilePhone";
constexpr auto Email = "cmbEmail";
constexpr auto Warnings = "lbWarnings";
constexpr auto Contacts = "tblContacts";
constexpr auto Remark = "lbRemark";
constexpr auto Count = "lbCount";
constexpr auto Add = "cmdAdd";
constexpr auto TickAll = "cmdTickAll";
constexpr auto TickNone = "cmdTickNone";
constexpr auto Close = "cmdClose";
}  // namespace ContactImportWindowNames

class CommandLabel;
class ImportModel;

// The preview of an import: nothing is written until "Добавить", which
// appends the ticked entries in file order to the address book and closes
// the window. A top-level window without an owner, destroyed when it closes.
class ContactImportWindow : public QWidget
{
    Q_OBJECT
public:
    // load: what LoadContactFile made of the file, with the address book as
    // it was then, for the duplicates and the room left.
    ContactImportWindow(const QString &folder, const QString &fileName, ContactLoad load);
    ~ContactImportWindow() override;

    ImportModel *model() const { return m_model; }
    // Whether the file gave entries (otherwise the caller has shown why).
    bool hasEntries() const;
    QString parseError() const { return m_error; }

signals:
    // After a successful add, so that an open address-book window shows them.
    void entriesAdded(const QList<AddressBookEntry> &entries, const SaveResult &added);

private:
    struct GroupsStep
    {
        enum Outcome { Unchanged, Declined, Changed, Failed };
        Outcome outcome = Unchanged;
        GroupsDelta delta;
        QString error;  // Failed: why
    };
    // The groups the added rows and the rows already in the book name
    // (withBook holds both): members added, the missing groups created when
    // the user says so (Да is the default). Нет keeps the added rows' members
    // of the groups that are there, and nothing of the rows in the book.
    GroupsStep addToGroups(const QHash<QString, QStringList> &added, const QHash<QString, QStringList> &withBook);
    // "Добавить" with no row ticked but rows in the book that name groups.
    void restoreGroups(const QHash<QString, QStringList> &withBook);
    void cmdAdd_Click();
    void cmdTickAll_Click();
    void cmdTickNone_Click();
    void cmdClose_Click();
    void cmbEncoding_Changed();
    void cmbMapping_Changed();

    void buildPlan(bool detect);
    void cmbLoader_Finished();
    void showLoad(ContactLoad &load);
    void fillMappingBoxes();
    void updateCount();
    void updateRemark();
    // The table takes the room of the warning line and of the remark line
    // while they have nothing to say: no empty bands around it.
    void placeTable();

    QLabel *lbFile = nullptr;
    QLabel *lbEncoding = nullptr;
    QComboBox *cmbEncoding = nullptr;
    std::array<QLabel *, 4> lbFields{};
    std::array<QComboBox *, 4> cmbFields{};
    QLabel *lbWarnings = nullptr;
    QTableView *tblContacts = nullptr;
    QLabel *lbRemark = nullptr;
    QLabel *lbCount = nullptr;
    CommandLabel *cmdAdd = nullptr;
    CommandLabel *cmdTickAll = nullptr;
    CommandLabel *cmdTickNone = nullptr;
    CommandLabel *cmdClose = nullptr;

    QString m_folder;
    QString m_name;  // the file's name without its folder
    ContactFileRead m_file;
    AddressBookEntries m_book;
    CsvLayout m_layout;
    QStringList m_warnings;
    qsizetype m_moreWarnings = 0;
    QString m_error;
    ImportModel *m_model = nullptr;
    // A CSV read again with another encoding or mapping, off this thread.
    ContactLoader *m_loader = nullptr;
    bool m_detecting = false;  // the running read finds the layout anew
    bool m_filling = false;
    int m_tableTop = 0;  // twips: below the file's line, or below the CSV mapping
    int m_inner = 0;     // twips: the frame's inner width, less on a small screen
    int m_lift = 0;      // twips the rows under the table are raised on a small screen
};

}  // namespace telvoro
