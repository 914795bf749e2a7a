#include "testhooks.h"

#include "app/dialogs.h"
#include "app/form1.h"
#include "gui/commandlabel.h"
#include "gui/messagebox.h"
#include "infopanel/infopanel.h"
#include "mailing/mailingwindow.h"
#include "outbox/outbox.h"
#include "sending/composearea.h"
#include "sending/messageedit.h"

#include <QAction>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>

namespace telvoro {

namespace {

// Flushed line by line, because standard output into a pipe is block buffered: a parent process
// waiting for a marker would otherwise not see it until the buffer filled or the program ended.
void mark(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString iconName(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QStringLiteral("information");
    case MessageIcon::Warning:
        return QStringLiteral("warning");
    case MessageIcon::Critical:
        return QStringLiteral("critical");
    }
    return {};
}

void runAction(Form1 &form, const QString &action)
{
    mark(QStringLiteral("action-started ") + action);
    if (action == QLatin1String("send")) {
        form.findChild<QLineEdit *>("txtPhone")->setText(QStringLiteral("7333"));
        form.findChild<QLineEdit *>("txtName")->setText(QStringLiteral("Иван"));
        form.findChild<MessageEdit *>("txtMessage")->setPlainText(QStringLiteral("Привет"));
        form.findChild<QPushButton *>("Command1")->click();
    } else if (action == QLatin1String("reload")) {
        form.findChild<QAction *>("mReload")->trigger();
    } else if (action == QLatin1String("mailing")) {
        // The numbers of TELVORO_TEST_MAILING (comma-separated), sent from
        // the several-recipients window; each row's change is marked.
        form.findChild<QLineEdit *>("txtName")->setText(QStringLiteral("Иван"));
        form.findChild<MessageEdit *>("txtMessage")->setPlainText(QStringLiteral("Всем привет"));
        form.findChild<QAction *>("mMailing")->trigger();
        MailingWindow *window = form.dialogs()->mailingWindow();
        QList<MailingRecipient> recipients;
        for (const QString &phone : qEnvironmentVariable("TELVORO_TEST_MAILING").split(QLatin1Char(',')))
            recipients.append({QString(), phone});
        window->addRecipients(recipients);
        Mailing *mailing = window->mailing();
        QObject::connect(mailing, &Mailing::rowChanged, window, [mailing](int row) {
            mark(QStringLiteral("mailing-row %1 %2").arg(row).arg(Mailing::stateText(mailing->row(row))));
        });
        window->findChild<CommandLabel *>(QStringLiteral("sendCommand"))->click();
    } else if (action == QLatin1String("exit")) {
        // "Выход" once the outbox has been read.
        Outbox *outbox = form.outbox();
        auto exit = [&form] { form.findChild<QAction *>("mnuExit")->trigger(); };
        if (!outbox->items().isEmpty())
            exit();
        else
            QObject::connect(outbox, &Outbox::itemsChanged, &form, exit, Qt::SingleShotConnection);
    } else if (action == QLatin1String("hide")) {
        // As the tray does, without needing a notification area.
        form.hide();
    } else if (action == QLatin1String("stick")) {
        // A window's thread caught for good, as by a layout that never ends:
        // only the program's end from outside stops it.
        for (;;) {
            volatile unsigned spin = 0;
            while (++spin != 0) {}
        }
    }
    mark(QStringLiteral("action-returned ") + action);
}

class VisibilityMarks : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            mark(QStringLiteral("window-shown"));
        else if (event->type() == QEvent::Hide)
            mark(QStringLiteral("window-hidden"));
        // The base class returns false, so the window still receives the event it is watched for.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

namespace TestHooks {

QString gatewayOverride(const QString &builtIn)
{
    // An unset variable and an empty one read the same here, and both keep the built-in address.
    const QString value = qEnvironmentVariable("TELVORO_TEST_GATEWAY");
    return value.isEmpty() ? builtIn : value;
}

void trustTestAuthority()
{
    const QString file = qEnvironmentVariable("TELVORO_TEST_CA");
    if (file.isEmpty())
        return;
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(file);
    if (authorities.isEmpty()) {
        mark(QStringLiteral("no certificates in TELVORO_TEST_CA"));
        return;
    }
    // The certificates are added to the default configuration, not put in place of it. Connections
    // copy the default when they are set up, so those made earlier would not know the new
    // authorities.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void install(Form1 &form)
{
    const QString boxes = qEnvironmentVariable("TELVORO_TEST_ANSWER_BOXES");
    if (!boxes.isEmpty()) {
        const bool hold = boxes == QLatin1String("hold");
        SetMessageBoxHandler([hold](const MessageBoxRecord &box) {
            QString text = box.text;
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
            mark(QStringLiteral("box %1 %2|%3").arg(iconName(box.icon), box.title, text));
            // "hold": a box the user never answers; only the program's end
            // closes it, as it ends a real box's modal loop.
            if (hold) {
                QEventLoop loop;
                loop.exec();
            }
        });
    }
    if (!boxes.isEmpty()) {
        // The close box's question while messages wait: TELVORO_TEST_CHOICE
        // is the button pressed (the last, Отмена, unless given).
        SetChoiceHandler([](const MessageBoxRecord &box, const QStringList &buttons) {
            QString text = box.text;
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
            mark(QStringLiteral("choice %1|%2|%3").arg(box.title, text, buttons.join(QLatin1Char('/'))));
            bool ok = false;
            const int choice = qEnvironmentVariableIntValue("TELVORO_TEST_CHOICE", &ok);
            return ok ? choice : int(buttons.size()) - 1;
        });
    }
    Form1 *window = &form;
    // Shown and hidden, from the first show on.
    auto *visibility = new VisibilityMarks(window);
    window->installEventFilter(visibility);
    QObject::connect(window, &Form1::firstPainted, window, [window] {
        // The name first: a suite that has seen "first-paint" reads the name
        // at once, and a reader may get the two lines in separate reads.
        mark(QStringLiteral("txtName [%1]").arg(window->findChild<QLineEdit *>("txtName")->text()));
        mark(QStringLiteral("first-paint"));
        // As a user would: the window active and the caret blinking in txtPhone.
        if (qEnvironmentVariableIsSet("TELVORO_TEST_ACTIVATE")) {
            window->activateWindow();
            window->findChild<QLineEdit *>("txtPhone")->setFocus();
        }
        const QString action = qEnvironmentVariable("TELVORO_TEST_ACTION");
        if (!action.isEmpty())
            QTimer::singleShot(0, window, [window, action] { runAction(*window, action); });
    });
    QObject::connect(
        window->findChild<ComposeArea *>("ComposeArea"), &ComposeArea::statusChanged, window,
        [window](const QString &text) {
            mark(QStringLiteral("status %1|%2").arg(text, window->findChild<QLabel *>("lbStat")->toolTip()));
        });
    QObject::connect(window, &Form1::browserCreated, window, [window] {
        // The class's own name, without the program's namespace.
        const QString panelClass = QString::fromLatin1(
            window->findChild<InfoPanel *>("WebBrowser1")->metaObject()->className());
        mark(QStringLiteral("panel ") + panelClass.section(QStringLiteral("::"), -1));
    });
    QObject::connect(window, &Form1::informationPageLoaded, window, [](bool ok) {
        mark(QStringLiteral("page-loaded ") + (ok ? QStringLiteral("ok") : QStringLiteral("failed")));
    });
}

}  // namespace TestHooks

}  // namespace telvoro
