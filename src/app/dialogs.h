#pragma once

#include "addressbook/addressbookfile.h"
#include "contacts/contactload.h"
#include "mailing/mailingwindow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QFileDialog;
class QWidget;

namespace telvoro {

class Form2;
class Form3;
class Form4;
class JournalWindow;
class ContactImportWindow;
class MailingWindow;
class TemplatesWindow;
class GroupsWindow;

// Opens the dialog windows: modeless, without an owner, centred over
// the main window; an open one is brought to the front with its state kept,
// a closed one is created anew and runs its load again. The dialogs open
// each other through here too.
class Dialogs : public QObject
{
    Q_OBJECT
public:
    // folder: where the data files live.
    Dialogs(QWidget *mainWindow, const QString &folder, QObject *parent = nullptr);
    ~Dialogs() override;

    void openProfile();        // Form2
    void openAddressBook();    // Form3
    void openAddSubscriber();  // Form4
    // The send journal; one already open reads the journal again, so that it
    // shows what was sent meanwhile.
    void openJournal();

    // The several-recipients window; entries are added to it (the address
    // book's "отправить выбранным"). settings come from setMailingSettings.
    void openMailing(const QList<AddressBookEntry> &entries = {});
    void setMailingSettings(const MailingWindowSettings &settings) { m_mailingSettings = settings; }

    // The message templates; their message box is the one of the compose
    // snapshot in the mailing settings.
    void openTemplates();
    // The contact groups.
    void openGroups();

    // Contacts in and out: a file dialog, then the import preview of the
    // chosen file, or the export to it. One of each at a time.
    void openImport();
    void openExport();
    // The preview of path, or a message box saying why there is none, once
    // the file is read on a worker thread.
    void importFrom(const QString &path);
    bool importReading() const { return m_importLoad != nullptr; }
    // vCard or CSV by the file's suffix; a message box says how it went.
    void exportTo(const QString &path);

    // Destroys every open dialog without its close handling (program end).
    void destroyAll();

    // Out of line: the forms are only declared here.
    Form2 *profileWindow() const;
    Form3 *addressBookWindow() const;
    Form4 *addSubscriberWindow() const;
    JournalWindow *journalWindow() const;
    ContactImportWindow *importWindow() const;
    MailingWindow *mailingWindow() const;
    TemplatesWindow *templatesWindow() const;
    GroupsWindow *groupsWindow() const;
    QFileDialog *fileDialog() const;  // the import's or the export's, while it is open

signals:
    // The address-book window's pick: the main window puts it into txtPhone.
    void phonePicked(const QString &phone);
    // The journal's "Отправить снова": for the compose area.
    void resendRequested(const QString &phone, const QString &name, const QString &text, bool confirmed);
    // The mailing's progress, "Рассылка: 12 из 40"; empty when none runs.
    void mailingProgress(const QString &text);
    // A template's "вставить": the text for the message box (CR LF breaks).
    void templateInserted(const QString &text);

private:
    // After a profile window closes and after a pick. A repaint neither shows
    // nor hides the main window, so it is harmless while that window is
    // hidden in the tray.
    void repaintMainWindow();
    // The import's file is read: its preview, or a box saying why there is none.
    void importLoaded(const QString &path, ContactLoad load);

    QPointer<QWidget> m_mainWindow;
    QString m_folder;
    QPointer<Form2> m_form2;
    QPointer<Form3> m_form3;
    QPointer<Form4> m_form4;
    QPointer<JournalWindow> m_journal;
    QPointer<ContactImportWindow> m_import;
    // The import's file being read, off the window's thread; the preview
    // opens when it is done.
    QPointer<ContactLoader> m_importLoad;
    QPointer<MailingWindow> m_mailing;
    QPointer<TemplatesWindow> m_templates;
    QPointer<GroupsWindow> m_groups;
    MailingWindowSettings m_mailingSettings;
    QPointer<QFileDialog> m_fileDialog;
    // Destroyed while one of their handlers was still on the stack: deleted
    // later, or at the latest with the opener.
    QList<QPointer<QWidget>> m_dying;
};

}  // namespace telvoro
