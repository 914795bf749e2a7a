#include "app/dialogs.h"

#include "addressbook/form3.h"
#include "addressbook/form4.h"
#include "contacts/contactimportwindow.h"
#include "contacts/contactload.h"
#include "contacts/contacttransfer.h"
#include "core/lifetime.h"
#include "groups/groupswindow.h"
#include "gui/dialogparts.h"
#include "gui/messagebox.h"
#include "journal/journalwindow.h"
#include "mailing/mailingwindow.h"
#include "profile/form2.h"
#include "templates/templateswindow.h"

#include <QDir>
#include <QFileDialog>
#include <QWidget>

namespace telvoro {

namespace {

const char PresentedProperty[] = "telvoroPresented";

// A window that has been shown and is hidden again has closed and waits for
// its deferred delete: the next opening creates a new one.
bool hasClosed(QWidget *dialog)
{
    return dialog->property(PresentedProperty).toBool() && !dialog->isVisible();
}

void bringToFront(QWidget *dialog)
{
    // A window still in its load (a message box of the load is up) is shown
    // by that load when it is done.
    if (!dialog->isVisible())
        return;
    // From whatever state the window manager left it in (minimised by its
    // key or a pager): normal, in front, active.
    dialog->showNormal();
    dialog->raise();
    dialog->activateWindow();
}

// Shows a window whose load has run, unless it went away meanwhile.
template<class Form>
void present(const QPointer<Form> &form, QWidget *mainWindow)
{
    if (!form || AppLifetime::isShuttingDown())
        return;
    form->setProperty(PresentedProperty, true);
    CentreOver(form, mainWindow);
    form->show();
    form->activateWindow();
}

// An open window is brought to the front with its state kept. Otherwise a new
// one is made, known before its load runs so that an opening meanwhile finds
// it, and shown after the load unless it went away or the program ended.
template<class Form, class Make>
void openWithLoad(QPointer<Form> &slot, QWidget *mainWindow, Make make)
{
    if (slot && !hasClosed(slot)) {
        bringToFront(slot);
        return;
    }
    QPointer<Form> form = make();
    slot = form;
    // Placed before its load too: a window that makes its native side during
    // the load makes it on the main window's screen.
    CentreOver(form, mainWindow);
    if (form->Form_Load() && form == slot)
        present(form, mainWindow);
}

}  // namespace

Dialogs::Dialogs(QWidget *mainWindow, const QString &folder, QObject *parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
    , m_folder(folder)
{}

Dialogs::~Dialogs()
{
    delete m_groups.data();
    delete m_templates.data();
    delete m_mailing.data();
    delete m_journal.data();
    delete m_fileDialog.data();
    delete m_import.data();
    delete m_form4.data();
    delete m_form3.data();
    delete m_form2.data();
    for (const QPointer<QWidget> &window : std::as_const(m_dying))
        delete window.data();
}

Form2 *Dialogs::profileWindow() const
{
    return m_form2;
}

Form3 *Dialogs::addressBookWindow() const
{
    return m_form3;
}

Form4 *Dialogs::addSubscriberWindow() const
{
    return m_form4;
}

JournalWindow *Dialogs::journalWindow() const
{
    return m_journal;
}

telvoro::ContactImportWindow *Dialogs::importWindow() const
{
    return m_import;
}

MailingWindow *Dialogs::mailingWindow() const
{
    return m_mailing;
}

TemplatesWindow *Dialogs::templatesWindow() const
{
    return m_templates;
}

GroupsWindow *Dialogs::groupsWindow() const
{
    return m_groups;
}

QFileDialog *Dialogs::fileDialog() const
{
    return m_fileDialog;
}

void Dialogs::repaintMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->update();
}

void Dialogs::openProfile()
{
    openWithLoad(m_form2, m_mainWindow, [this] {
        auto *form = new Form2(m_folder);
        connect(form, &Form2::closing, this, &Dialogs::repaintMainWindow);
        return form;
    });
}

void Dialogs::openAddressBook()
{
    openWithLoad(m_form3, m_mainWindow, [this] {
        auto *form = new Form3(m_folder);
        connect(form, &Form3::phonePicked, this, &Dialogs::phonePicked);
        connect(form, &Form3::phonePicked, this, &Dialogs::repaintMainWindow);
        connect(form, &Form3::addSubscriberRequested, this, &Dialogs::openAddSubscriber);
        connect(form, &Form3::sendToSelectedRequested, this,
                [this](const QList<AddressBookEntry> &entries) { openMailing(entries); });
        return form;
    });
}

void Dialogs::openAddSubscriber()
{
    if (m_form4 && !hasClosed(m_form4)) {
        bringToFront(m_form4);
        return;
    }
    QPointer<Form4> form = new Form4(m_folder);
    m_form4 = form;
    // An open address-book window shows the new entry at once, so that its
    // save keeps it.
    connect(form, &Form4::entryAdded, this, [this](const AddressBookEntry &entry, const SaveResult &added) {
        if (m_form3)
            m_form3->AddEntry(entry, added);
    });
    connect(form, &Form4::addressBookRequested, this, &Dialogs::openAddressBook);
    present(form, m_mainWindow);
}

void Dialogs::openJournal()
{
    if (m_journal && !hasClosed(m_journal) && m_journal->isVisible())
        m_journal->Form_Load();
    openWithLoad(m_journal, m_mainWindow, [this] {
        // The senders' own journal: what they run shows as still running.
        std::shared_ptr<Journal> journal = m_mailingSettings.gateway.journal;
        if (!journal)
            journal = std::make_shared<Journal>(m_folder);
        auto *form = new JournalWindow(std::move(journal), m_mainWindow);
        connect(form, &JournalWindow::resendRequested, this, &Dialogs::resendRequested);
        return form;
    });
}

void Dialogs::openMailing(const QList<AddressBookEntry> &entries)
{
    if (!m_mailing || hasClosed(m_mailing)) {
        QPointer<MailingWindow> window = new MailingWindow(m_mailingSettings, m_mainWindow);
        connect(window, &MailingWindow::progressChanged, this, &Dialogs::mailingProgress);
        m_mailing = window;
        present(window, m_mainWindow);
    } else {
        bringToFront(m_mailing);
    }
    if (entries.isEmpty())
        return;
    m_mailing->addRecipients(RecipientsOf(entries));
}

void Dialogs::openTemplates()
{
    openWithLoad(m_templates, m_mainWindow, [this] {
        auto message = [draft = m_mailingSettings.draft] { return draft ? draft->text() : QString(); };
        auto *form = new TemplatesWindow(m_folder, message, m_mainWindow);
        connect(form, &TemplatesWindow::insertRequested, this, &Dialogs::templateInserted);
        return form;
    });
}

void Dialogs::openGroups()
{
    openWithLoad(m_groups, m_mainWindow, [this] { return new GroupsWindow(m_folder, m_mainWindow); });
}

void Dialogs::destroyAll()
{
    // Deleting skips the close handling: a dying add-subscriber window opens
    // no address-book window. While a message box is up, the handler that
    // showed it is still on the stack, inside one of the windows' events:
    // those windows are hidden now and deleted once the stack has unwound.
    const bool deferred = IsMessageBoxOpen();
    const QList<QPointer<QWidget>> windows{m_groups.data(),  m_templates.data(),  m_mailing.data(),
                                           m_journal.data(), m_fileDialog.data(), m_import.data(),
                                           m_form4.data(),   m_form3.data(),      m_form2.data()};
    m_groups = nullptr;
    m_templates = nullptr;
    m_mailing = nullptr;
    m_journal = nullptr;
    m_fileDialog = nullptr;
    m_import = nullptr;
    m_form2 = nullptr;
    m_form3 = nullptr;
    m_form4 = nullptr;
    for (const QPointer<QWidget> &window : windows) {
        if (!window)
            continue;
        if (deferred) {
            window->hide();
            window->deleteLater();
            m_dying.append(window);
        } else {
            delete window.data();
        }
    }
}

void Dialogs::openImport()
{
    if (m_import && !hasClosed(m_import)) {
        bringToFront(m_import);
        return;
    }
    if (m_fileDialog && m_fileDialog->isVisible()) {
        bringToFront(m_fileDialog);
        return;
    }
    QFileDialog *dialog = MakeImportFileDialog(m_mainWindow);
    connect(dialog, &QFileDialog::fileSelected, this, &Dialogs::importFrom, Qt::QueuedConnection);
    m_fileDialog = dialog;
    dialog->open();
}

void Dialogs::importFrom(const QString &path)
{
    if (m_import && !hasClosed(m_import)) {
        bringToFront(m_import);
        return;
    }
    // One file at a time: the preview of the first opens when it is read.
    if (m_importLoad)
        return;
    auto *loader = new ContactLoader(this);
    m_importLoad = loader;
    connect(loader, &ContactLoader::finished, this, [this, loader, path] {
        ContactLoad load = loader->take();
        loader->deleteLater();
        m_importLoad = nullptr;
        importLoaded(path, std::move(load));
    });
    loader->start([path, folder = m_folder] { return LoadContactFile(path, folder); });
}

void Dialogs::importLoaded(const QString &path, ContactLoad load)
{
    QPointer<ContactImportWindow> window = MakeImportWindow(m_folder, path, std::move(load));
    if (!window)
        return;
    m_import = window;
    // An open address-book window shows the new entries at once, as after an
    // add, so that its save keeps them.
    connect(window, &ContactImportWindow::entriesAdded, this,
            [this](const QList<AddressBookEntry> &entries, const SaveResult &added) {
                if (!m_form3)
                    return;
                for (const AddressBookEntry &entry : entries)
                    m_form3->AddEntry(entry, added);
            });
    present(window, m_mainWindow);
}

void Dialogs::openExport()
{
    if (m_fileDialog && m_fileDialog->isVisible()) {
        bringToFront(m_fileDialog);
        return;
    }
    QFileDialog *dialog = MakeExportFileDialog(m_mainWindow);
    connect(dialog, &QFileDialog::fileSelected, this, &Dialogs::exportTo, Qt::QueuedConnection);
    m_fileDialog = dialog;
    dialog->open();
}

void Dialogs::exportTo(const QString &path)
{
    ExportContacts(m_folder, path);
}
}  // namespace telvoro
