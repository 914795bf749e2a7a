#include "sending/composearea.h"

#include "core/lifetime.h"
#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/longtext.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/inet.h"
#include "sending/messageedit.h"
#include "sending/messagetext.h"
#include "sending/pause.h"

#include <QAction>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace telvoro {

const QString ComposeArea::kWaiting = QStringLiteral("ожидается ввод вашего сообщения");
const QString ComposeArea::kSending = QStringLiteral("сообщение отправляется...");
const QString ComposeArea::kDelivered = QStringLiteral("сообщение было успешно отправлено");
const QString ComposeArea::kNotSent = QStringLiteral("сообщение не отправлено");

namespace {

// An open address book: a navy cover, two pages, a contact on the left page,
// entry lines on the right and index tabs at the edge.
QPixmap addressBookPicture(qreal dpr)
{
    QPixmap pixmap(QSize(32, 32) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRoundedRect(QRectF(1.5, 5, 27, 23), 2, 2);

    p.setPen(QPen(QColor(96, 96, 96), 0.8));
    p.setBrush(Colors::White);
    QPainterPath left;
    left.moveTo(15, 8);
    left.cubicTo(11, 5.5, 7, 5.5, 3.5, 7);
    left.lineTo(3.5, 25.5);
    left.cubicTo(7, 24, 11, 24, 15, 26.5);
    left.closeSubpath();
    QPainterPath right;
    right.moveTo(15, 8);
    right.cubicTo(19, 5.5, 23, 5.5, 26.5, 7);
    right.lineTo(26.5, 25.5);
    right.cubicTo(23, 24, 19, 24, 15, 26.5);
    right.closeSubpath();
    p.drawPath(left);
    p.drawPath(right);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 192));
    p.drawEllipse(QRectF(7, 10, 5, 5));
    QPainterPath shoulders;
    shoulders.moveTo(5.5, 21);
    shoulders.cubicTo(5.5, 16, 13.5, 16, 13.5, 21);
    shoulders.closeSubpath();
    p.drawPath(shoulders);

    p.setPen(QPen(QColor(128, 128, 128), 1.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(17.5, 11.5 + i * 3.5), QPointF(24.5, 11.5 + i * 3.5));

    const QColor tabs[] = {QColor(220, 60, 40), QColor(250, 180, 0), QColor(40, 160, 70)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(tabs[i]);
        p.drawRoundedRect(QRectF(27.5, 9 + i * 5.5, 3.5, 4), 1, 1);
    }
    return pixmap;
}

QLabel *makeLabel(const QString &text, QWidget *parent, const char *name, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(UiFont());
    label->setGeometry(geometry);
    return label;
}

// The layout was made for a narrow bitmap font; the sans that stands in for
// it may need a few pixels more. A label then grows to fit its widest text,
// keeping the edge (or the centre) it is aligned to.
void growToFit(QLabel *label, const QStringList &texts)
{
    int needed = 0;
    for (const QString &text : texts)
        needed = std::max(needed, label->fontMetrics().horizontalAdvance(text));
    QRect r = label->geometry();
    const int extra = needed - r.width();
    if (extra <= 0)
        return;
    const Qt::Alignment h = label->alignment() & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignRight)
        r.moveLeft(r.left() - extra);
    else if (h & Qt::AlignHCenter)
        r.moveLeft(r.left() - extra / 2);
    r.setWidth(needed);
    label->setGeometry(r);
}

QGroupBox *makeFrame(const QString &title, QWidget *parent, const char *name, const QRect &geometry)
{
    auto *frame = new FrameBox(title, parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFont(UiFont(8.25, true));
    frame->setGeometry(geometry);
    return frame;
}

}  // namespace

ComposeArea::ComposeArea(const SendSettings &settings, QWidget *frame99)
    : QObject(frame99)
    , m_endpoint(GatewayEndpoint(settings.gatewayBase))
    , m_statusHold(settings.statusHold)
{
    setObjectName(QStringLiteral("ComposeArea"));

    Frame3 = makeFrame(QStringLiteral("Информационное поле"), frame99, "Frame3", TwipsRect(120, 480, 4275, 2415));
    Label2 = makeLabel(QStringLiteral("Номер телефона"), Frame3, "Label2", TwipsRect(120, 300, 1290, 195));
    SetTextColor(Label2, Colors::Navy);
    Label1 = makeLabel(QStringLiteral("Например: (7333*******)"), Frame3, "Label1", TwipsRect(2340, 300, 1755, 195));
    txtPhone = MakeTextBox("txtPhone", TwipsRect(120, 600, 3435, 360), Frame3, UiFont(9.75));

    Image1 = new CommandLabel(Frame3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(TwipsRect(3660, 540, 480, 480));
    Image1->setPixmap(addressBookPicture(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setToolTip(QStringLiteral("Выбрать из адресной книги"));

    Label3 = makeLabel(QStringLiteral("Ваше имя"), Frame3, "Label3", TwipsRect(120, 1140, 750, 195));
    SetTextColor(Label3, Colors::Navy);
    txtName = MakeTextBox("txtName", TwipsRect(120, 1395, 4035, 360), Frame3, UiFont(9.75));

    Command1 = new QPushButton(QStringLiteral("отправить сообщение адресату"), Frame3);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFont(UiFont(8.25, true));
    Command1->setGeometry(TwipsRect(120, 1920, 4035, 375));
    Command1->setAutoDefault(false);  // Enter never sends
    Command1->setDefault(false);

    Frame2 = makeFrame(QStringLiteral("Текст сообщения"), frame99, "Frame2", TwipsRect(4500, 480, 4275, 2415));
    Label7 = makeLabel(QStringLiteral("Осталось символов:"), Frame2, "Label7", TwipsRect(2280, 240, 1575, 195));
    SetTextColor(Label7, Colors::DarkBlue);
    lbCount = makeLabel(QString::number(kMessageLimit), Frame2, "lbCount", TwipsRect(3900, 240, 270, 195));
    lbCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    txtMessage = new MessageEdit(Frame2);
    txtMessage->setObjectName(QStringLiteral("txtMessage"));
    txtMessage->setFont(UiFont(9.75));
    txtMessage->setGeometry(TwipsRect(120, 540, 4035, 1755));
    SetBackgroundColor(txtMessage, Colors::White);
    SetBackgroundColor(txtMessage->viewport(), Colors::White);

    Frame1 = makeFrame(QString(), frame99, "Frame1", TwipsRect(120, 2940, 8655, 615));
    lbStat = makeLabel(QString(), Frame1, "lbStat", TwipsRect(2520, 240, 3465, 240));
    lbStat->setFont(UiFont(9.75));
    lbStat->setAlignment(Qt::AlignCenter);
    SetTextColor(lbStat, Colors::Blue);
    lbStat->setText(kWaiting);

    for (QLabel *label : {Label2, Label1, Label3, Label7, lbCount})
        growToFit(label, {label->text()});
    growToFit(lbStat, {kWaiting, kSending, kDelivered, kNotSent});

    // Screen readers name each box by its caption.
    Label2->setBuddy(txtPhone);
    Label3->setBuddy(txtName);

    QWidget::setTabOrder(txtPhone, Image1);
    QWidget::setTabOrder(Image1, txtName);
    QWidget::setTabOrder(txtName, txtMessage);
    QWidget::setTabOrder(txtMessage, Command1);

    mClean = new QAction(QStringLiteral("Очистка формы после доставки"), this);
    mClean->setObjectName(QStringLiteral("mClean"));
    mClean->setCheckable(true);
    mClean->setChecked(true);

    Inet1 = new Inet(settings.timeout, this);
    Inet1->setObjectName(QStringLiteral("Inet1"));
    Inet1->setTlsConfiguration(settings.tls);

    connect(txtMessage, &QPlainTextEdit::textChanged, this,
            [this] { lbCount->setText(QString::number(txtMessage->remaining())); });
    connect(Command1, &QPushButton::clicked, this, &ComposeArea::Command1_Click);
    connect(Image1, &CommandLabel::clicked, this, &ComposeArea::addressBookRequested);
}

ComposeArea::~ComposeArea() = default;

void ComposeArea::showStatus(const QColor &color, const QString &text)
{
    SetTextColor(lbStat, color);
    lbStat->setText(text);
    emit statusChanged(text);
}

bool ComposeArea::showFailure(const QString &reason)
{
    const QPointer<ComposeArea> self(this);
    lbStat->setToolTip(reason);
    showStatus(Colors::Red, kNotSent);
    if (!Pause(std::chrono::duration<double>(m_statusHold).count()) || !self)
        return false;
    showStatus(Colors::Blue, kWaiting);
    return true;
}

// Every wait below runs a nested event loop, so other handlers (a second
// press, a pick from the address book, closing the window) run inside it.
// When a wait reports that the program is ending, or this area is gone, the
// pass returns at once and touches nothing.
void ComposeArea::Command1_Click()
{
    const QPointer<ComposeArea> self(this);
    const QString phone = FieldText(txtPhone);
    const QString name = FieldText(txtName);
    const QString message = txtMessage->messageText();

    if (phone.isEmpty() || name.isEmpty() || message.isEmpty()) {
        ShowMessage(Frame3->window(), MessageIcon::Critical, QStringLiteral("Ошибка шлюза"),
                    QStringLiteral("Заполните все поля!"));
        if (!self || AppLifetime::isShuttingDown())
            return;
        showStatus(Colors::Blue, kWaiting);
        return;
    }

    const QByteArray body = BuildBody(phone, name, message);

    // A start refused while an earlier request runs (a second press) sends
    // nothing and takes this pass's failure path; the first pass goes on.
    if (!Inet1->Execute(m_endpoint, body)) {
        showFailure(Inet1->StillExecuting() ? QStringLiteral("Предыдущее сообщение ещё отправляется.")
                                            : QStringLiteral("Неверный адрес шлюза."));
        return;
    }
    lbStat->setToolTip(QString());
    showStatus(Colors::Green, kSending);
    if (!Inet1->WaitForEnd() || !self)
        return;
    if (!Inet1->delivered()) {
        showFailure(Inet1->failureReason());
        return;
    }

    lbStat->setToolTip(QString());
    showStatus(Colors::Navy, kDelivered);
    if (!Pause(std::chrono::duration<double>(m_statusHold).count()) || !self)
        return;
    if (mClean->isChecked()) {
        txtPhone->setText(QString());
        SetFieldText(txtName, QString());
        txtPhone->setFocus();
    }
    showStatus(Colors::Blue, kWaiting);
}

}  // namespace telvoro
