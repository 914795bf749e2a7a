#pragma once

#include <QObject>
#include <QUrl>

#include <chrono>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QColor;
class QWidget;
class CommandLabel;
class Inet;
class MessageEdit;

struct SendSettings
{
    QUrl gatewayBase;                           // scheme and host (and port), no path
    std::chrono::milliseconds timeout{60'000};  // hard limit for one request
};

// The upper half of the main window: phone, sender name, message with its
// counter, the send button and the status strip. Builds its frames as
// children of frame99 at their fixed positions and runs the send command.
class ComposeArea : public QObject
{
    Q_OBJECT
public:
    ComposeArea(const SendSettings &settings, QWidget *frame99);
    ~ComposeArea() override;

    QGroupBox *Frame3 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtPhone = nullptr;
    CommandLabel *Image1 = nullptr;  // the picture button: opens the address book
    QLabel *Label3 = nullptr;
    QLineEdit *txtName = nullptr;
    QPushButton *Command1 = nullptr;

    QGroupBox *Frame2 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *lbCount = nullptr;
    MessageEdit *txtMessage = nullptr;

    QGroupBox *Frame1 = nullptr;
    QLabel *lbStat = nullptr;

    // "Очистка формы после доставки": checkable, checked at every start.
    // The main window puts it into its menu.
    QAction *mClean = nullptr;

    Inet *Inet1 = nullptr;

    // Status line texts, one per state.
    static const QString kWaiting;
    static const QString kSending;
    static const QString kDelivered;
    static const QString kNotSent;

signals:
    void Image1_Click();
    // After each change of the status line (its colour, then its text).
    void statusChanged(const QString &text);

public slots:
    void Command1_Click();

private:
    void showStatus(const QColor &color, const QString &text);
    // "not sent" for a while, then waiting; false when the program is ending.
    bool showFailure();

    QUrl m_endpoint;
};
