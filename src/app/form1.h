#pragma once

// Control map of the main window (design name — role — caption). The compose
// area's controls (txtPhone, Command1, lbStat ...) are mapped in
// sending/composearea.h.
//   Form1           main window              "Отправка SMS-сообщений"
//   Frame99         frame filling the window (no caption)
//   Frame4          information panel        "Полезная информация"
//   WebBrowser1     information page view    (made after the first paint)
//   Label9          text beneath the view    "...идет процесс получения информации с сервера..."
//   Label6          version caption          "Версия: 4.0.0.0"
//   mnuSetup        settings menu            "&Настройки"
//   mProfile        open the profile         "Ваш профайл" (Ctrl+P)
//   mClean          clear after delivery     "Очистка формы после доставки" (ComposeArea's)
//   mStartAtLogin   start with the session   "Запускать при входе в систему" (off by default)
//   mmuOper         operations menu          "&Операции"
//   mReload         reload the panel         "Обновить полезную информацию" (Ctrl+R)
//   mJournal        open the send journal    "Журнал отправки" (Ctrl+J)
//   mMailing        one text, many numbers   "Отправить нескольким…" (Ctrl+M)
//   mTemplates      the message templates    "Шаблоны сообщений…" (Ctrl+T)
//   mSendLater      schedule the message     "Отправить позже…" (Ctrl+D)
//   mOutbox         the scheduled messages   "Отложенные сообщения" (Ctrl+O)
//   mMissed         the missed ones          "Пропущенные отправки"
//   mnuAddressBook  address-book menu        "&Адресная книга"
//   mAdd            open add-subscriber      "Добавить адресата" (Ctrl+Ins)
//   mLook           open the address book    "Просмотреть книгу" (Ctrl+L)
//   mGroups         the contact groups       "Группы…" (Ctrl+G)
//   mImport         import contacts          "Импорт контактов…"
//   mExport         export contacts          "Экспорт контактов…"
//   mnuExit         end the program          "Выход" (on the menu bar itself)
//   mnuMain         tray pop-up menu         "mnuMain" (never on the bar)
//   mnuMainShow     restore from the tray    "Развернуть"
//   MnuMainExit     end from the tray        "Выход"
//   TrayIcon        tray icon                tool tip " Telvoro "

#include "profile/profilefile.h"
#include "sending/gatewaysend.h"

#include <QDeadlineTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;

namespace telvoro {

namespace Form1Names {
constexpr auto Window = "Form1";
constexpr auto Client = "client";
constexpr auto Frame = "Frame99";
constexpr auto InfoFrame = "Frame4";
constexpr auto InfoWaiting = "Label9";
constexpr auto Panel = "WebBrowser1";  // named by CreateInfoPanel
constexpr auto Version = "Label6";
constexpr auto Tray = "TrayIcon";
constexpr auto MenuBar = "menuBar";
constexpr auto SetupMenu = "mnuSetup";
constexpr auto Profile = "mProfile";
constexpr auto KeepJournal = "mKeepJournal";
constexpr auto StartAtLogin = "mStartAtLogin";
constexpr auto OperationsMenu = "mmuOper";
constexpr auto Reload = "mReload";
constexpr auto Journal = "mJournal";
constexpr auto Mailing = "mMailing";
constexpr auto Templates = "mTemplates";
constexpr auto SendLater = "mSendLater";
constexpr auto Outbox = "mOutbox";
constexpr auto Missed = "mMissed";
constexpr auto AddressBookMenu = "mnuAddressBook";
constexpr auto AddSubscriber = "mAdd";
constexpr auto LookUp = "mLook";
constexpr auto Import = "mImport";
constexpr auto Export = "mExport";
constexpr auto Groups = "mGroups";
constexpr auto Exit = "mnuExit";
constexpr auto TrayMenu = "mnuMain";
constexpr auto TrayShow = "mnuMainShow";
constexpr auto TrayExit = "MnuMainExit";
constexpr auto Draft = "ComposeDraft";
constexpr auto OutboxQueue = "outbox";
}  // namespace Form1Names

class InfoPanel;
class Outbox;
class OutboxWindow;
class SendLaterDialog;
class ComposeArea;
class ComposeDraft;
class Dialogs;

struct Form1Options
{
    // Of every send from this window and its mailing; the information page
    // lies on the gateway's server. Its journal and settings are folder's.
    GatewayConfig gateway;
    QString folder;       // where the data files live
    QString folderError;  // why folder could not be created, if it could not
};

// The main window. The program lives exactly as long as it does: every way
// of closing it (close box, menu, tray, a signal, the session's end) ends
// the program at once.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit Form1(const Form1Options &options, QWidget *parent = nullptr);
    ~Form1() override;

    // The load handler, run before the window is first shown: starts the
    // information page, reads the profile (a first start shows its notice
    // now) and puts the first name into txtName.
    void Form_Load();

    // Another start of the program asked for this copy: the window comes to
    // the front, out of the tray too.
    void BringToFront();

    QUrl informationPageUrl() const { return m_pageUrl; }
    Dialogs *dialogs() const { return m_dialogs; }
    Outbox *outbox() const { return m_outbox; }
    SendLaterDialog *sendLaterDialog() const;
    OutboxWindow *outboxWindow() const;
    OutboxWindow *missedWindow() const;

    // The system asks the program to end (a signal, the session's end, the
    // console's close): it ends at once, asking nothing.
    void EndForSystem();
    bool browserRequestedVisible() const { return m_browserVisible; }

signals:
    void firstPainted();
    void browserCreated();
    void informationPageLoaded(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ComposeArea *compose = nullptr;

    QWidget *Frame99 = nullptr;
    QGroupBox *Frame4 = nullptr;
    // The information panel, made right after the window's first paint (see
    // paintEvent): the web engine's view or, in builds without it, the light panel.
    InfoPanel *WebBrowser1 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label6 = nullptr;

    QMenu *mnuSetup = nullptr;
    QAction *mProfile = nullptr;
    QAction *mClean = nullptr;
    QAction *mKeepJournal = nullptr;
    QAction *mStartAtLogin = nullptr;
    QMenu *mmuOper = nullptr;
    QAction *mReload = nullptr;
    QAction *mJournal = nullptr;
    QAction *mMailing = nullptr;
    QAction *mTemplates = nullptr;
    QAction *mSendLater = nullptr;
    QAction *mOutbox = nullptr;
    QAction *mMissed = nullptr;
    QMenu *mnuAddressBook = nullptr;
    QAction *mAdd = nullptr;
    QAction *mLook = nullptr;
    QAction *mGroups = nullptr;
    QAction *mImport = nullptr;
    QAction *mExport = nullptr;
    QAction *mnuExit = nullptr;
    QMenu *mnuMain = nullptr;
    QAction *mnuMainShow = nullptr;
    QAction *MnuMainExit = nullptr;

    // Takes the place of the hidden receiver window and its icon record;
    // made just after the first paint, with the window's icon.
    QSystemTrayIcon *TrayIcon = nullptr;

    // Run by the window's own menus, Image1 and the tray icon.
    void mProfile_Click();
    void mReload_Click();
    void mAdd_Click();
    void mLook_Click();
    void mJournal_Click();
    void mKeepJournal_Click();
    void mStartAtLogin_Click();
    // The journal's "Отправить снова": the record into the compose area, the
    // focus on the send button; nothing is sent.
    void ResendFromJournal(const QString &phone, const QString &name, const QString &text, bool confirmed);
    // A template's "вставить": its text into the message box.
    void InsertTemplate(const QString &text);
    void mSendLater_Click();
    void mOutbox_Click();
    void mMissed_Click();
    void Image1_Click();
    void mnuExit_Click();
    void mnuMainShow_Click();
    void MnuMainExit_Click();
    void TrayIcon_Activated(QSystemTrayIcon::ActivationReason reason);

    void HideToTray();
    void SetUpOutbox();
    void UpdateTrayTip();
    // The close box or "Выход" with messages in the queue: whether to end.
    bool MayCloseWithQueue();
    void OpenOutboxWindow(QPointer<OutboxWindow> &window, bool missed);
    // The send-later dialog over over; messages go into the outbox for the
    // time chosen, and scheduled is told it.
    void ScheduleLater(QWidget *over, const QString &what, const QList<SendRequest> &messages,
                       const std::function<void(qint64)> &scheduled);
    void RestoreFromTray();
    void BuildMenus();
    void SetUpMailing();
    void CreateBrowser();
    void ApplyIcon();
    void Navigate(bool bypassCache);
    void CentreOnScreen();
    void ShutDown();
    void FinishHideToTray();

    Form1Options m_options;
    // The profile read on a thread of its own while the window is made: a
    // long first name then costs the start nothing.
    std::unique_ptr<QThread> m_profileReader;
    // Loads the web panel's libraries after the first paint.
    std::unique_ptr<QThread> m_panelLoader;
    std::optional<ProfileReadResult> m_earlyProfile;
    QUrl m_pageUrl;
    Dialogs *m_dialogs = nullptr;
    ComposeDraft *m_draft = nullptr;  // the boxes' sender and text, as the other windows read them
    Outbox *m_outbox = nullptr;
    QPointer<SendLaterDialog> m_sendLater;
    QPointer<OutboxWindow> m_outboxWindow;
    QPointer<OutboxWindow> m_missedWindow;
    QString m_mailingTip;  // the mailing's line of the tray's tip
    bool m_systemEnd = false;
    bool m_pageRequested = false;
    bool m_navigated = false;  // the panel has been asked for the page
    bool m_browserVisible = false;
    bool m_painted = false;
    bool m_shutDown = false;
    QDeadlineTimer m_hideDeadline;
};

}  // namespace telvoro
