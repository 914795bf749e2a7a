#pragma once

#include <QDeadlineTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>

#include <chrono>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QWebEngineView;
class ComposeArea;
class Dialogs;

struct Form1Options
{
    QUrl gatewayBase;                           // the information page lies on the gateway's server
    QString folder;                             // where the data files live
    QString folderError;                        // why folder could not be created, if it could not
    std::chrono::milliseconds timeout{60'000};  // hard limit for one gateway request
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

    QUrl informationPageUrl() const { return m_pageUrl; }
    Dialogs *dialogs() const { return m_dialogs; }
    bool browserRequestedVisible() const { return m_browserVisible; }

    ComposeArea *compose = nullptr;

    QWidget *Frame99 = nullptr;
    QGroupBox *Frame4 = nullptr;
    // Made right after the window's first paint (see paintEvent).
    QWebEngineView *WebBrowser1 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label6 = nullptr;

    QMenu *mnuSetup = nullptr;
    QAction *mProfile = nullptr;
    QAction *mClean = nullptr;
    QMenu *mmuOper = nullptr;
    QAction *mReload = nullptr;
    QMenu *mnuAddressBook = nullptr;
    QAction *mAdd = nullptr;
    QAction *mLook = nullptr;
    QAction *mnuExit = nullptr;
    QMenu *mnuMain = nullptr;
    QAction *mnuMainShow = nullptr;
    QAction *MnuMainExit = nullptr;

    // Takes the place of the hidden receiver window and its icon record.
    QSystemTrayIcon *TrayIcon = nullptr;

signals:
    void firstPainted();
    void browserCreated();
    void informationPageLoaded(bool ok);

public slots:
    void mProfile_Click();
    void mReload_Click();
    void mAdd_Click();
    void mLook_Click();
    void Image1_Click();
    void mnuExit_Click();
    void mnuMainShow_Click();
    void MnuMainExit_Click();

    void HideToTray();
    void RestoreFromTray();
    void TrayIcon_Activated(QSystemTrayIcon::ActivationReason reason);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMenus();
    void CreateBrowser();
    void Navigate(bool bypassCache);
    void CentreOnScreen();
    void ShutDown();
    void FinishHideToTray();

    Form1Options m_options;
    QUrl m_pageUrl;
    Dialogs *m_dialogs = nullptr;
    bool m_pageRequested = false;
    bool m_browserVisible = false;
    bool m_painted = false;
    bool m_shutDown = false;
    QDeadlineTimer m_hideDeadline;
};
