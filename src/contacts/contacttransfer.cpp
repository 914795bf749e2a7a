/*
 * Builds the two file dialogs of the contacts import and export, turns a finished load into a
 * preview window, and writes the address book to a chosen file. For an import, MakeImportWindow
 * takes the loaded result and either hands back a window or shows a box and returns null. For an
 * export, ExportContacts takes the chosen path, picks the format from its suffix and adds the
 * group names. The dialogs only collect a path: nothing here connects them to the later steps, so
 * the caller does that.
 */
#include "contacts/contacttransfer.h"

#include "addressbook/addressbookfile.h"
#include "contacts/contactimportwindow.h"
#include "contacts/contactload.h"
#include "contacts/importplan.h"
#include "groups/groupsfile.h"
#include "gui/messagebox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace telvoro {

namespace {

const QString ImportTitle = QStringLiteral("Импорт контактов");
const QString ExportTitle = QStringLiteral("Экспорт контактов");
const QString VCardFilter = QStringLiteral("Карточки vCard (*.vcf)");
// The export dialog compares the chosen filter with this same string, so the list of filters and
// the comparison must go on using the one constant.
const QString CsvFilter = QStringLiteral("Таблица CSV (*.csv)");

QFileDialog *MakeFileDialog(QWidget *mainWindow, const char *name, const QString &title)
{
    auto *dialog = new QFileDialog(mainWindow, title, QDir::homePath());
    dialog->setObjectName(QLatin1String(name));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

}  // namespace

QFileDialog *MakeImportFileDialog(QWidget *mainWindow)
{
    QFileDialog *dialog = MakeFileDialog(mainWindow, "ImportFileDialog", ImportTitle);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Контакты (*.vcf *.csv *.txt)"), VCardFilter,
                            QStringLiteral("Таблицы CSV (*.csv *.txt)"), QStringLiteral("Все файлы (*)")});
    return dialog;
}

QFileDialog *MakeExportFileDialog(QWidget *mainWindow)
{
    QFileDialog *dialog = MakeFileDialog(mainWindow, "ExportFileDialog", ExportTitle);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({VCardFilter, CsvFilter});
    // Matches the name filter listed first and the suggested file name, so a name typed without a
    // suffix gets "vcf" until another filter is chosen.
    dialog->setDefaultSuffix(QStringLiteral("vcf"));
    dialog->selectFile(QStringLiteral("contacts.vcf"));
    // The type chosen gives the suffix of a name typed without one.
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString &filter) {
        dialog->setDefaultSuffix(filter == CsvFilter ? QStringLiteral("csv") : QStringLiteral("vcf"));
    });
    return dialog;
}

ContactImportWindow *MakeImportWindow(const QString &folder, const QString &path, ContactLoad load)
{
    if (!load.file.ok()) {
        ShowMessage(nullptr, MessageIcon::Critical, ImportTitle, load.error);
        return nullptr;
    }
    if (!load.bookError.isEmpty()) {
        ShowMessage(nullptr, MessageIcon::Critical, ImportTitle,
                    MessageLines({QStringLiteral("Адресную книгу не удалось прочитать."), load.bookError,
                                  QStringLiteral("Ничего не добавлено.")}));
        return nullptr;
    }
    // The window takes over the load here, so both error checks that read it have to come before
    // this line.
    auto *window = new ContactImportWindow(folder, path, std::move(load));
    if (!window->hasEntries()) {
        // The text is copied out before the window that gave it is deleted. An empty one means
        // that the file was read without an error but held no entries.
        const QString error = window->parseError();
        delete window;
        ShowMessage(nullptr, MessageIcon::Critical, ImportTitle,
                    error.isEmpty() ? QStringLiteral("В файле нет ни одного контакта. Ничего не добавлено.") : error);
        return nullptr;
    }
    return window;
}

void ExportContacts(const QString &folder, const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The comparison is on the lowercased suffix: "book.CSV" and "book.txt" give CSV, while
    // "book.vcf", an unknown suffix or none at all give vCard.
    const ContactFormat format = suffix == QLatin1String("csv") || suffix == QLatin1String("txt")
        ? ContactFormat::Csv
        : ContactFormat::VCard;
    // The groups by member, for the CSV's "Группы" column; an unreadable
    // groups file exports the book without it.
    QHash<QString, QStringList> groupsByKey;
    // Turns the groups inside out, from group to members into phone key to group names. A number
    // that is in two groups gets both names, in the order of the groups.
    for (const ContactGroup &group : GroupsFile(folder).read().groups) {
        for (const QString &key : group.members)
            groupsByKey[key].append(group.name);
    }
    // The callback refers to the local map, so it must not be used after this function returns. It
    // reduces the phone to its PhoneKey because the map is looked up by key and not by the number
    // as written.
    const SaveResult saved = ExportAddressBook(
        folder, path, format, [&groupsByKey](const QString &phone) { return groupsByKey.value(PhoneKey(phone)); });
    if (!saved) {
        ShowMessage(nullptr, MessageIcon::Critical, ExportTitle, saved.error);
        return;
    }
    // Both values go in through one arg call, which replaces the markers in a single pass, so a
    // path that itself contains "%2" is shown unchanged.
    ShowMessage(nullptr, MessageIcon::Information, ExportTitle,
                QStringLiteral("Адресная книга сохранена в файл «%1» (%2).")
                    .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                         format == ContactFormat::Csv ? QStringLiteral("CSV, UTF-8") : QStringLiteral("vCard 3.0")));
}

}  // namespace telvoro
