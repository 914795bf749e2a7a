#include "app/form1.h"

#include "app/appicon.h"
#include "app/dialogs.h"
#include "core/lifetime.h"
#include "core/nestedorder.h"
#include "core/plural.h"
#include "core/settings.h"
#include "gui/dialogparts.h"
#include "gui/longtext.h"
#include "gui/look.h"
#include "gui/menukeys.h"
#include "gui/messagebox.h"
#include "infopanel/infopanel.h"
#include "journal/journal.h"
#include "mailing/mailingwindow.h"
#include "outbox/outbox.h"
#include "outbox/outboxwindow.h"
#include "outbox/sendlaterdialog.h"
#include "platform/autostart.h"
#include "profile/profilefile.h"
#include "sending/composearea.h"
#include "sending/composedraft.h"
#include "sending/gatewayaddress.h"
#include "sending/messageedit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

namespace telvoro {

namespace {

// The client area below the menu bar: 9030 x 7350 twips.
constexpr int ClientWidth = Twips(9030);
constexpr int ClientHeight = Twips(7350);

const char TrayToolTip[] = " Telvoro ";

}  // namespace

Form1::Form1(const Form1Options &options, QWidget *parent)
    : QMainWindow(parent)
    , m_options(options)
    , m_pageUrl(GatewayUrl(options.gateway.base, QStringLiteral("/content.html")))
{
    // Given without them, the window keeps the journal and settings of its
    // folder itself.
    if (!m_options.gateway.journal)
        m_options.gateway.journal = std::make_shared<Journal>(m_options.folder);
    // The window's thread waits for no lock another program holds (the
    // journal window, the clear below); the sends write through workers.
    m_options.gateway.journal->setLockWait(std::chrono::milliseconds(0));
    if (!m_options.gateway.settings)
        m_options.gateway.settings = std::make_shared<Settings>(m_options.folder);
    // Read while the widgets below are made; Form_Load takes the result.
    m_profileReader.reset(QThread::create([this] { m_earlyProfile = ReadProfile(m_options.folder); }));
    m_profileReader->start();

    setObjectName(QLatin1String(Form1Names::Window));
    setWindowTitle(QStringLiteral("Отправка SMS-сообщений"));
    // A minimise button and the close box, no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(UiFont());
    ApplyFrameLook(this);

    auto *client = new QWidget(this);
    client->setObjectName(QLatin1String(Form1Names::Client));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    auto *frame99 = new FrameBox(client);
    frame99->setObjectName(QLatin1String(Form1Names::Frame));
    frame99->setGeometry(TwipsRect(60, 60, 8895, 7215));
    Frame99 = frame99;

    compose = new ComposeArea(m_options.gateway, Frame99);
    mClean = compose->cleanAction();

    Frame4 = new FrameBox(QStringLiteral("Полезная информация"), Frame99);
    Frame4->setObjectName(QLatin1String(Form1Names::InfoFrame));
    Frame4->setGeometry(TwipsRect(120, 3780, 8655, 3255));
    Frame4->setFont(UiFont(8.25, true));

    // Beneath the view: seen while the view is hidden, and until the view
    // is made after the first paint.
    Label9 = new QLabel(QStringLiteral("...идет процесс получения информации с сервера..."), Frame4);
    Label9->setObjectName(QLatin1String(Form1Names::InfoWaiting));
    Label9->setFont(UiFont(8.25, true));
    SetTextColor(Label9, Colors::Blue);
    Label9->move(Twips(2100), Twips(1560));
    Label9->adjustSize();

    Label6 = new QLabel(QStringLiteral("Версия: 4.0.0.0"), Frame99);
    Label6->setObjectName(QLatin1String(Form1Names::Version));
    Label6->setFont(UiFont());
    SetTextColor(Label6, Colors::Grey);
    Label6->move(Twips(7620), Twips(180));
    Label6->adjustSize();

    BuildMenus();

    m_dialogs = new Dialogs(this, options.folder, this);
    connect(m_dialogs, &Dialogs::phonePicked, compose, &ComposeArea::setRecipient);
    connect(compose, &ComposeArea::addressBookRequested, this, &Form1::Image1_Click);
    connect(m_dialogs, &Dialogs::resendRequested, this, &Form1::ResendFromJournal);
    connect(m_dialogs, &Dialogs::templateInserted, this, &Form1::InsertTemplate);
    SetUpMailing();
    SetUpOutbox();

    // The session's end: the program has nothing to save and ends as on a
    // close. A session manager's quit also arrives as a Quit event, which
    // would close the dialogs with their own close handling first.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { EndForSystem(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Form1::ShutDown);
    qApp->installEventFilter(this);

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    CentreOnScreen();
}

Form1::~Form1()
{
    m_profileReader->wait();
    // Its libraries cannot be left half loaded as the program ends.
    if (m_panelLoader)
        m_panelLoader->wait();
    qApp->removeEventFilter(this);
    if (TrayIcon)
        TrayIcon->hide();
}

void Form1::BuildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QLatin1String(Form1Names::MenuBar));

    auto makeAction = [this](const char *name, const QString &caption, const QKeySequence &key = {}) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        if (!key.isEmpty())
            action->setShortcut(key);
        return action;
    };
    auto makeMenu = [this, bar](const char *name, const QString &caption) {
        auto *menu = new QMenu(caption, bar);
        menu->setObjectName(QLatin1String(name));
        return menu;
    };

    mnuSetup = makeMenu(Form1Names::SetupMenu, QStringLiteral("&Настройки"));
    mProfile = makeAction(Form1Names::Profile, QStringLiteral("Ваш профайл"), QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuSetup->addAction(mProfile);
    mnuSetup->addAction(mClean);
    mKeepJournal = makeAction(Form1Names::KeepJournal, QStringLiteral("Вести журнал отправки"));
    mKeepJournal->setCheckable(true);
    mKeepJournal->setChecked(m_options.gateway.settings->journalEnabled());
    mnuSetup->addAction(mKeepJournal);
    mStartAtLogin = makeAction(Form1Names::StartAtLogin, QStringLiteral("Запускать при входе в систему"));
    mStartAtLogin->setCheckable(true);
    mStartAtLogin->setChecked(StartAtLogin(m_options.folder));
    mnuSetup->addAction(mStartAtLogin);
    bar->addMenu(mnuSetup);

    mmuOper = makeMenu(Form1Names::OperationsMenu, QStringLiteral("&Операции"));
    mReload = makeAction(Form1Names::Reload, QStringLiteral("Обновить полезную информацию"),
                         QKeySequence(Qt::CTRL | Qt::Key_R));
    mmuOper->addAction(mReload);
    mJournal = makeAction(Form1Names::Journal, QStringLiteral("Журнал отправки"), QKeySequence(Qt::CTRL | Qt::Key_J));
    mmuOper->addAction(mJournal);
    mMailing = makeAction(Form1Names::Mailing, QStringLiteral("Отправить нескольким…"),
                          QKeySequence(Qt::CTRL | Qt::Key_M));
    mmuOper->addAction(mMailing);
    mTemplates = makeAction(Form1Names::Templates, QStringLiteral("Шаблоны сообщений…"),
                            QKeySequence(Qt::CTRL | Qt::Key_T));
    mmuOper->addAction(mTemplates);
    mSendLater = makeAction(Form1Names::SendLater, QStringLiteral("Отправить позже…"),
                            QKeySequence(Qt::CTRL | Qt::Key_D));
    mOutbox = makeAction(Form1Names::Outbox, QStringLiteral("Отложенные сообщения"),
                         QKeySequence(Qt::CTRL | Qt::Key_O));
    mMissed = makeAction(Form1Names::Missed, QStringLiteral("Пропущенные отправки"));
    mmuOper->addSeparator();
    mmuOper->addAction(mSendLater);
    mmuOper->addAction(mOutbox);
    mmuOper->addAction(mMissed);
    bar->addMenu(mmuOper);

    mnuAddressBook = makeMenu(Form1Names::AddressBookMenu, QStringLiteral("&Адресная книга"));
    mAdd = makeAction(Form1Names::AddSubscriber, QStringLiteral("Добавить адресата"),
                      QKeySequence(Qt::CTRL | Qt::Key_Insert));
    mLook = makeAction(Form1Names::LookUp, QStringLiteral("Просмотреть книгу"), QKeySequence(Qt::CTRL | Qt::Key_L));
    mImport = makeAction(Form1Names::Import, QStringLiteral("Импорт контактов…"));
    mExport = makeAction(Form1Names::Export, QStringLiteral("Экспорт контактов…"));
    mnuAddressBook->addAction(mAdd);
    mnuAddressBook->addAction(mLook);
    mGroups = makeAction(Form1Names::Groups, QStringLiteral("Группы…"), QKeySequence(Qt::CTRL | Qt::Key_G));
    mnuAddressBook->addAction(mGroups);
    mnuAddressBook->addSeparator();
    mnuAddressBook->addAction(mImport);
    mnuAddressBook->addAction(mExport);
    bar->addMenu(mnuAddressBook);

    mnuExit = makeAction(Form1Names::Exit, QStringLiteral("&Выход"));
    bar->addAction(mnuExit);
    AddLayoutFreeMenuKeys(bar);

    // The tray icon's pop-up menu, never on the bar: owned by the window, so
    // that screen readers do not find it among the bar's entries.
    mnuMain = new QMenu(QStringLiteral("mnuMain"), this);
    mnuMain->setObjectName(QLatin1String(Form1Names::TrayMenu));
    mnuMainShow = makeAction(Form1Names::TrayShow, QStringLiteral("Развернуть"));
    MnuMainExit = makeAction(Form1Names::TrayExit, QStringLiteral("Выход"));
    mnuMain->addAction(mnuMainShow);
    mnuMain->addAction(MnuMainExit);

    connect(mProfile, &QAction::triggered, this, &Form1::mProfile_Click);
    connect(mReload, &QAction::triggered, this, &Form1::mReload_Click);
    connect(mAdd, &QAction::triggered, this, &Form1::mAdd_Click);
    connect(mLook, &QAction::triggered, this, &Form1::mLook_Click);
    connect(mJournal, &QAction::triggered, this, &Form1::mJournal_Click);
    connect(mKeepJournal, &QAction::triggered, this, &Form1::mKeepJournal_Click);
    connect(mStartAtLogin, &QAction::triggered, this, &Form1::mStartAtLogin_Click);
    connect(mMailing, &QAction::triggered, this, [this] { m_dialogs->openMailing(); });
    connect(mTemplates, &QAction::triggered, this, [this] { m_dialogs->openTemplates(); });
    connect(mSendLater, &QAction::triggered, this, &Form1::mSendLater_Click);
    connect(mOutbox, &QAction::triggered, this, &Form1::mOutbox_Click);
    connect(mMissed, &QAction::triggered, this, &Form1::mMissed_Click);
    connect(mGroups, &QAction::triggered, this, [this] { m_dialogs->openGroups(); });
    connect(mImport, &QAction::triggered, this, [this] { m_dialogs->openImport(); });
    connect(mExport, &QAction::triggered, this, [this] { m_dialogs->openExport(); });
    connect(mnuExit, &QAction::triggered, this, &Form1::mnuExit_Click);
    connect(mnuMainShow, &QAction::triggered, this, &Form1::mnuMainShow_Click);
    connect(MnuMainExit, &QAction::triggered, this, &Form1::MnuMainExit_Click);
}

void Form1::SetUpMailing()
{
    MailingWindowSettings mailing;
    mailing.gateway = m_options.gateway;
    mailing.folder = m_options.folder;
    // The boxes' sender and text, for the windows that send or show them.
    m_draft = new ComposeDraft(this);
    m_draft->setObjectName(QLatin1String(Form1Names::Draft));
    const auto keepDraft = [this] { m_draft->set(compose->sender(), compose->message()); };
    keepDraft();
    connect(compose, &ComposeArea::composeChanged, m_draft, keepDraft);
    mailing.draft = m_draft;
    mailing.sendLater = [this](MailingWindow *window, const QList<SendRequest> &messages) {
        const QPointer<MailingWindow> shown(window);
        ScheduleLater(window, QStringLiteral("Получателей: %1").arg(messages.size()), messages,
                      [shown, count = messages.size()](qint64 when) {
                          if (shown)
                              shown->rowsScheduled(QStringLiteral("Рассылка запланирована на %1: получателей %2")
                                                       .arg(OutboxTimeText(when))
                                                       .arg(count));
                      });
    };
    m_dialogs->setMailingSettings(mailing);
    // The tray's tip tells how far a mailing has got.
    connect(m_dialogs, &Dialogs::mailingProgress, this, [this](const QString &text) {
        m_mailingTip = text;
        UpdateTrayTip();
    });
}

void Form1::SetUpOutbox()
{
    OutboxSettings settings;
    settings.folder = m_options.folder;
    settings.gateway = m_options.gateway;
    m_outbox = new Outbox(settings, this);
    m_outbox->setObjectName(QLatin1String(Form1Names::OutboxQueue));
    connect(m_outbox, &Outbox::itemsChanged, this, &Form1::UpdateTrayTip);
    // A scheduled send that failed or was missed is told once, in a balloon.
    const auto tell = [this](const QList<OutboxItem> &items, bool missed) {
        if (!TrayIcon || !TrayIcon->isVisible() || items.isEmpty())
            return;
        const OutboxItem &item = items.first();
        const QString what = missed ? QStringLiteral("Сообщение на %1 не отправлено в своё время: %2.")
                                          .arg(item.phone, OutboxTimeText(item.due))
                                    : QStringLiteral("Сообщение на %1: %2.").arg(item.phone, m_outbox->stateText(item));
        TrayIcon->showMessage(missed ? QStringLiteral("Пропущенные отправки") : QStringLiteral("Отложенные сообщения"),
                              items.size() > 1 ? what + QStringLiteral(" И ещё %1.").arg(items.size() - 1) : what,
                              QSystemTrayIcon::Warning);
    };
    connect(m_outbox, &Outbox::itemsFailed, this, [tell](const QList<OutboxItem> &items) { tell(items, false); });
    connect(m_outbox, &Outbox::itemsMissed, this, [tell](const QList<OutboxItem> &items) { tell(items, true); });
}

void Form1::UpdateTrayTip()
{
    if (!TrayIcon)
        return;
    QString tip = QString::fromLatin1(TrayToolTip);
    if (!m_mailingTip.isEmpty())
        tip += QLatin1Char('\n') + m_mailingTip;
    if (const int waiting = m_outbox->waitingCount(); waiting > 0) {
        const std::optional<qint64> next = m_outbox->nextWaiting();
        tip += QLatin1Char('\n') + QStringLiteral("Отложено: %1").arg(waiting);
        if (next)
            tip += QStringLiteral(", следующее в %1")
                       .arg(QDateTime::fromMSecsSinceEpoch(*next).toLocalTime().toString(QStringLiteral("HH:mm")));
    }
    TrayIcon->setToolTip(tip);
}

void Form1::CentreOnScreen()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect rect(QPoint(0, 0), size());
    rect.moveCenter(screen->availableGeometry().center());
    // A screen smaller than the window keeps the title bar on it.
    move(KeepOnScreen(rect, screen->availableGeometry()).topLeft());
}

void Form1::Form_Load()
{
    // 1. Navigate and 2. show the view. The view itself is made just after
    // the first paint: building it before the window is on screen doubles
    // the time until the window appears. Label9 stands in for it meanwhile.
    m_pageRequested = true;
    m_browserVisible = true;
    if (WebBrowser1) {
        Navigate(false);
        WebBrowser1->show();
    }

    // 3. The profile; a first start shows its notice now, before the window.
    m_profileReader->wait();
    const ProfileReadResult profile = LoadProfile(
        m_options.folder,
        [](const QString &title, const QString &text) { ShowMessage(nullptr, MessageIcon::Information, title, text); },
        std::exchange(m_earlyProfile, std::nullopt));
    if (AppLifetime::isShuttingDown())
        return;
    if (profile.status == ProfileReadResult::Unreadable || profile.status == ProfileReadResult::RecoveryFailed) {
        // A file that was missing and could not be made is said as such.
        const bool notMade = profile.status == ProfileReadResult::RecoveryFailed;
        ShowMessage(nullptr, MessageIcon::Critical,
                    notMade ? QStringLiteral("Ошибка создания профайла") : QStringLiteral("Ошибка чтения профайла"),
                    MessageLines({notMade ? QStringLiteral("Профайл не удалось создать в папке:")
                                          : QStringLiteral("Профайл не удалось прочитать в папке:"),
                                  QDir::toNativeSeparators(m_options.folder),
                                  // The folder's own fault says more than the file's.
                                  m_options.folderError.isEmpty() ? profile.error : m_options.folderError,
                                  QStringLiteral("Имя отправителя оставлено пустым.")}));
        if (AppLifetime::isShuttingDown())
            return;
    }

    // 4. The first name exactly as stored, spaces included.
    compose->setSender(profile.profile.FirstName);

    // What waits in the outbox goes from now on; what was missed is marked.
    m_outbox->start();
}

void Form1::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    if (m_painted)
        return;
    m_painted = true;
    // After this paint has reached the screen.
    QTimer::singleShot(0, this, [this] {
        emit firstPainted();
        ApplyIcon();
        // The panel's libraries load on a thread; the panel itself is made
        // here once they are in, so that the window answers meanwhile.
        m_panelLoader.reset(StartInfoPanelPreload(this, [this] { CreateBrowser(); }));
        if (!m_panelLoader)
            CreateBrowser();
    });
}

void Form1::ApplyIcon()
{
    // Decoding the icon's seven sizes (all of which X takes) would hold up
    // the first paint; a window manager shows the icon a moment later. The
    // tray icon comes with it: making one asks the session bus for a
    // notification area, which the first frame does not need either.
    if (TrayIcon)
        return;
    const QIcon icon = AppIcon();
    setWindowIcon(icon);
    TrayIcon = new QSystemTrayIcon(icon, this);
    TrayIcon->setObjectName(QLatin1String(Form1Names::Tray));
    // With what waits in the outbox, if it was read before the icon came.
    UpdateTrayTip();
    TrayIcon->setContextMenu(mnuMain);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &Form1::TrayIcon_Activated);
}

void Form1::CreateBrowser()
{
    if (WebBrowser1 || m_shutDown)
        return;
    WebBrowser1 = CreateInfoPanel(Frame4);
    WebBrowser1->setGeometry(TwipsRect(120, 240, 8415, 2895));
    WebBrowser1->setVisible(m_browserVisible);
    setTabOrder(compose->lastTabStop(), WebBrowser1);
    connect(WebBrowser1, &InfoPanel::loadFinished, this, &Form1::informationPageLoaded);
    // The load starts in the next turn of the event loop: making the panel
    // and starting its first load are each a long step for the window's
    // thread, and the window answers in between. A reload asked meanwhile
    // has started its own.
    if (m_pageRequested) {
        QTimer::singleShot(0, this, [this] {
            if (!m_shutDown && !m_navigated)
                Navigate(false);
        });
    }
    emit browserCreated();
}

void Form1::Navigate(bool bypassCache)
{
    m_navigated = true;
    // The reload's Navigate and Refresh are one request for a fresh copy.
    if (bypassCache)
        WebBrowser1->reload(m_pageUrl);
    else
        WebBrowser1->navigate(m_pageUrl);
}

void Form1::mProfile_Click()
{
    m_dialogs->openProfile();
}

void Form1::mReload_Click()
{
    CreateBrowser();
    // 1. Navigate, 2. Refresh.
    Navigate(true);
    // 3. Hide the view: Label9 shows.
    m_browserVisible = false;
    WebBrowser1->hide();
    // 4. The page goes on loading meanwhile; the window stays usable. A
    // reload or a send started meanwhile finishes first (NestedOrder).
    const NestedOrder::Token pass = NestedOrder::enter(this);
    QTimer::singleShot(std::chrono::seconds(2), Qt::PreciseTimer, this, [this, pass] {
        NestedOrder::resume(pass, [this, pass] {
            // 5. Whatever the page did.
            m_browserVisible = true;
            WebBrowser1->show();
            NestedOrder::leave(pass);
        });
    });
}

void Form1::mAdd_Click()
{
    m_dialogs->openAddSubscriber();
}

void Form1::mLook_Click()
{
    m_dialogs->openAddressBook();
}

void Form1::mJournal_Click()
{
    m_dialogs->openJournal();
}

void Form1::mStartAtLogin_Click()
{
    const bool on = mStartAtLogin->isChecked();
    QString error;
    // The entry first: the setting says what the system will do.
    if (!SetStartAtLoginEntry(QCoreApplication::applicationFilePath(), on, &error)
        || !SetStartAtLogin(m_options.folder, on, &error)) {
        mStartAtLogin->setChecked(!on);
        SetStartAtLoginEntry(QCoreApplication::applicationFilePath(), !on);
        ShowMessage(this, MessageIcon::Critical, QStringLiteral("Запуск при входе в систему"),
                    MessageLines({QStringLiteral("Настройка не сохранена."), error}));
    }
}

void Form1::mKeepJournal_Click()
{
    const bool on = mKeepJournal->isChecked();
    QString error;
    Settings &settings = *m_options.gateway.settings;
    if (!settings.setJournalEnabled(on, &error)) {
        // The mark shows what the next send will do.
        mKeepJournal->setChecked(settings.journalEnabled());
        ShowMessage(this, MessageIcon::Critical, QStringLiteral("Журнал отправки"),
                    MessageLines({QStringLiteral("Настройка не сохранена."), error}));
        return;
    }
    if (on)
        return;
    Journal &journal = *m_options.gateway.journal;
    if (!QFileInfo::exists(journal.path()))
        return;
    if (!AskQuestion(this, QStringLiteral("Журнал отправки"),
                     MessageLines({QStringLiteral("Журнал отправки больше не ведётся."),
                                   QStringLiteral("Удалить записи, сделанные раньше?")})))
        return;
    QString clearError;
    if (!journal.clear(&clearError)) {
        ShowMessage(this, MessageIcon::Critical, QStringLiteral("Журнал отправки"),
                    MessageLines({QStringLiteral("Журнал не очищен."), clearError}));
    }
}

void Form1::ResendFromJournal(const QString &phone, const QString &name, const QString &text, bool confirmed)
{
    compose->setRecipient(phone);
    compose->setSender(name);
    compose->setMessage(text);
    // Asked in the journal already: the send button does not ask again.
    if (confirmed)
        compose->resendConfirmed(compose->recipient(), compose->message());
    BringToFront();
    compose->focusSendButton();
}

void Form1::InsertTemplate(const QString &text)
{
    compose->setMessage(text);
    BringToFront();
}

void Form1::mSendLater_Click()
{
    if (m_sendLater) {
        m_sendLater->raise();
        m_sendLater->activateWindow();
        return;
    }
    const std::optional<SendRequest> request = compose->requestForLater();
    if (!request || m_shutDown)
        return;
    ScheduleLater(this, QStringLiteral("Кому: %1").arg(request->phone), {*request}, [this](qint64 when) {
        compose->showScheduled(QStringLiteral("сообщение запланировано на %1").arg(OutboxTimeText(when)));
    });
}

void Form1::ScheduleLater(QWidget *over, const QString &what, const QList<SendRequest> &messages,
                          const std::function<void(qint64)> &scheduled)
{
    if (m_sendLater) {
        m_sendLater->raise();
        m_sendLater->activateWindow();
        return;
    }
    m_sendLater = new SendLaterDialog(
        what, [this] { return QDateTime::fromMSecsSinceEpoch(m_outbox->now()); }, over);
    QPointer<SendLaterDialog> dialog = m_sendLater;
    connect(dialog, &SendLaterDialog::timeChosen, this, [this, dialog, messages, scheduled](qint64 when) {
        // One time for all: the outbox sends them one by one in this order.
        QList<OutboxItem> items;
        for (const SendRequest &message : messages) {
            OutboxItem item;
            item.phone = message.phone;
            item.name = message.name;
            item.text = message.text;
            item.due = when;
            items.append(item);
        }
        dialog->setBusy(true);
        m_outbox->schedule(items, [dialog, when, scheduled](const QString &error) {
            if (!dialog)
                return;
            dialog->setBusy(false);
            if (!error.isEmpty()) {
                ShowMessage(dialog, MessageIcon::Critical, QStringLiteral("Отправить позже"),
                            MessageLines({QStringLiteral("Сообщение не запланировано."), error}));
                return;
            }
            dialog->close();
            scheduled(when);
        });
    });
    // Activated as the other windows are: Windows shows a tool window
    // without the keyboard.
    m_sendLater->show();
    m_sendLater->raise();
    m_sendLater->activateWindow();
}

void Form1::OpenOutboxWindow(QPointer<OutboxWindow> &window, bool missed)
{
    if (!window) {
        window = new OutboxWindow(m_outbox, missed ? OutboxWindow::Kind::Missed : OutboxWindow::Kind::All, this);
        CentreOver(window, this);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void Form1::mOutbox_Click()
{
    OpenOutboxWindow(m_outboxWindow, false);
}

void Form1::mMissed_Click()
{
    OpenOutboxWindow(m_missedWindow, true);
}

SendLaterDialog *Form1::sendLaterDialog() const
{
    return m_sendLater;
}

OutboxWindow *Form1::outboxWindow() const
{
    return m_outboxWindow;
}

OutboxWindow *Form1::missedWindow() const
{
    return m_missedWindow;
}

void Form1::Image1_Click()
{
    m_dialogs->openAddressBook();
}

void Form1::mnuExit_Click()
{
    close();
}

void Form1::mnuMainShow_Click()
{
    RestoreFromTray();
}

void Form1::MnuMainExit_Click()
{
    if (TrayIcon)
        TrayIcon->hide();
    close();
}

void Form1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        HideToTray();
}

void Form1::HideToTray()
{
    // Without a notification area a hidden window could never come back:
    // it stays minimised in the taskbar then, as any window.
    if (m_shutDown || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // Hidden once the window manager has finished minimising (the window is
    // no longer exposed): a window withdrawn while the manager is still
    // minimising it may never be mapped again on some window managers.
    m_hideDeadline = QDeadlineTimer(1000);
    QTimer::singleShot(0, this, &Form1::FinishHideToTray);
}

void Form1::FinishHideToTray()
{
    if (m_shutDown || !(windowState() & Qt::WindowMinimized) || !isVisible())
        return;
    if (windowHandle() && windowHandle()->isExposed() && !m_hideDeadline.hasExpired()) {
        QTimer::singleShot(20, this, &Form1::FinishHideToTray);
        return;
    }
    ApplyIcon();
    TrayIcon->show();
    hide();
}

void Form1::RestoreFromTray()
{
    if (m_shutDown)
        return;
    // Shown first, then out of the minimised state: on X11 that is the
    // iconic-to-normal transition every window manager follows, while a
    // state change of a withdrawn window may be lost on the way.
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
    if (TrayIcon)
        TrayIcon->hide();
}

void Form1::BringToFront()
{
    RestoreFromTray();
}

void Form1::TrayIcon_Activated(QSystemTrayIcon::ActivationReason reason)
{
    // A left press restores; a double-click has restored on its first press
    // already. The right press opens the context menu by itself.
    if (reason == QSystemTrayIcon::Trigger)
        RestoreFromTray();
}

void Form1::EndForSystem()
{
    m_systemEnd = true;
    close();
}

bool Form1::MayCloseWithQueue()
{
    const int waiting = m_outbox ? m_outbox->waitingCount() : 0;
    if (m_systemEnd || m_shutDown || waiting == 0 || AppLifetime::isShuttingDown() || IsMessageBoxOpen())
        return true;
    const std::optional<qint64> next = m_outbox->nextWaiting();
    const QString text = QStringLiteral("В очереди %1 %2; пока программа закрыта, %3. Следующее — %4.")
                             .arg(waiting)
                             .arg(PluralForm(waiting, QStringLiteral("сообщение"), QStringLiteral("сообщения"),
                                             QStringLiteral("сообщений")),
                                  waiting == 1 ? QStringLiteral("оно не будет отправлено")
                                               : QStringLiteral("они не будут отправлены"),
                                  next ? OutboxTimeText(*next) : QStringLiteral("отправляется"));
    enum { ToTray, Quit, Cancel };
    const int choice = AskChoice(this, windowTitle(), text,
                                 {QStringLiteral("Свернуть в трей"), QStringLiteral("Выйти"), QStringLiteral("Отмена")},
                                 ToTray, Cancel);
    if (m_shutDown || AppLifetime::isShuttingDown())
        return true;
    if (choice == ToTray) {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            ApplyIcon();
            TrayIcon->show();
            hide();
        } else {
            showMinimized();
        }
    }
    return choice == Quit;
}

void Form1::closeEvent(QCloseEvent *event)
{
    // With messages in the queue the user is asked first; the system's own
    // end (a signal, the session) is never asked about.
    if (!MayCloseWithQueue()) {
        event->ignore();
        return;
    }
    ShutDown();
    event->accept();
}

void Form1::ShutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Every wait (a send, a pause, a reload) sees this and never resumes.
    AppLifetime::beginShutdown();
    if (TrayIcon)
        TrayIcon->hide();
    // Destroyed without their close handling: nothing is saved or opened.
    m_dialogs->destroyAll();
    delete m_sendLater.data();
    delete m_outboxWindow.data();
    delete m_missedWindow.data();
    if (WebBrowser1)
        WebBrowser1->stop();
    // Makes every running event loop return, the nested ones included.
    // exit() rather than quit(): quit() would first close the remaining
    // windows with their own close handling.
    QCoreApplication::exit(0);
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Text boxes claim Ctrl+Ins as Copy; in this window the menu's
        // shortcut wins, as it does on the program's home platform.
        // Compared, not cast: the filter sees the web view's inner Qt Quick
        // items too, whose types the sanitizer cannot check.
        QWidget *widget = QApplication::focusWidget();
        auto *key = static_cast<QKeyEvent *>(event);
        if (widget && watched == widget && widget->window() == this
            && QKeySequence(key->keyCombination()) == mAdd->shortcut()) {
            event->ignore();
            return true;
        }
        break;
    }
    case QEvent::Quit:
        if (watched == qApp)
            EndForSystem();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        // Label9 is hidden while the view covers it, so that screen readers
        // do not read it out beside the page.
        if (WebBrowser1 && watched == WebBrowser1)
            Label9->setVisible(!WebBrowser1->isVisibleTo(Frame4));
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace telvoro
