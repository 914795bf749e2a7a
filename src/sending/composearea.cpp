#include "sending/composearea.h"

#include "core/nestedorder.h"
#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/longtext.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "gui/statusline.h"
#include "gui/windowkeys.h"
#include "sending/gatewaysend.h"
#include "sending/inet.h"
#include "sending/messageedit.h"
#include "sending/messagetext.h"

#include <QAction>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace telvoro {

const QString ComposeArea::kWaiting = QStringLiteral("ожидается ввод вашего сообщения");
const QString ComposeArea::kSending = QStringLiteral("сообщение отправляется...");
const QString ComposeArea::kDelivered = QStringLiteral("сообщение было успешно отправлено");
const QString ComposeArea::kNotSent = QStringLiteral("сообщение не отправлено");
const QString ComposeArea::kUnknown = QStringLiteral("исход неизвестен: проверьте, дошло ли сообщение");
const QString ComposeArea::kStillSending = QStringLiteral("Предыдущее сообщение ещё отправляется");

QString ComposeArea::PasteCutText(int inserted, int offered)
{
    return QStringLiteral("вставлено %1 из %2 символов").arg(inserted).arg(offered);
}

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

ComposeArea::ComposeArea(const GatewayConfig &gateway, QWidget *frame99, std::chrono::milliseconds statusHold)
    : QObject(frame99)
    , m_statusHold(statusHold)
{
    setObjectName(QLatin1String(ComposeAreaNames::Area));

    Frame3 = makeFrame(QStringLiteral("Информационное поле"), frame99, ComposeAreaNames::RecipientFrame,
                       TwipsRect(120, 480, 4275, 2415));
    Label2 = makeLabel(QStringLiteral("Номер телефона"), Frame3, ComposeAreaNames::PhoneCaption,
                       TwipsRect(120, 300, 1290, 195));
    SetTextColor(Label2, Colors::Navy);
    Label1 = makeLabel(QStringLiteral("Например: (7333*******)"), Frame3, ComposeAreaNames::PhoneExample,
                       TwipsRect(2340, 300, 1755, 195));
    txtPhone = MakeTextBox(ComposeAreaNames::Phone, TwipsRect(120, 600, 3435, 360), Frame3, UiFont(9.75));

    Image1 = new CommandLabel(Frame3);
    Image1->setObjectName(QLatin1String(ComposeAreaNames::AddressBook));
    Image1->setGeometry(TwipsRect(3660, 540, 480, 480));
    Image1->setPixmap(addressBookPicture(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setToolTip(QStringLiteral("Выбрать из адресной книги"));

    Label3 = makeLabel(QStringLiteral("Ваше имя"), Frame3, ComposeAreaNames::NameCaption,
                       TwipsRect(120, 1140, 750, 195));
    SetTextColor(Label3, Colors::Navy);
    txtName = MakeTextBox(ComposeAreaNames::Name, TwipsRect(120, 1395, 4035, 360), Frame3, UiFont(9.75));

    Command1 = new QPushButton(QStringLiteral("отправить сообщение адресату"), Frame3);
    Command1->setObjectName(QLatin1String(ComposeAreaNames::Send));
    Command1->setFont(UiFont(8.25, true));
    Command1->setGeometry(TwipsRect(120, 1920, 4035, 375));
    // Enter in a box never sends; Enter on the focused button does.
    PressButtonsOnEnter();
    Command1->setAutoDefault(false);
    Command1->setDefault(false);

    Frame2 = makeFrame(QStringLiteral("Текст сообщения"), frame99, ComposeAreaNames::MessageFrame,
                       TwipsRect(4500, 480, 4275, 2415));
    Label7 = makeLabel(QStringLiteral("Осталось символов:"), Frame2, ComposeAreaNames::CounterCaption,
                       TwipsRect(2280, 240, 1575, 195));
    SetTextColor(Label7, Colors::DarkBlue);
    lbCount = makeLabel(QString::number(kMessageLimit), Frame2, ComposeAreaNames::Counter,
                        TwipsRect(3900, 240, 270, 195));
    lbCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    txtMessage = new MessageEdit(Frame2);
    txtMessage->setObjectName(QLatin1String(ComposeAreaNames::Message));
    txtMessage->setFont(UiFont(9.75));
    txtMessage->setGeometry(TwipsRect(120, 540, 4035, 1755));
    SetBackgroundColor(txtMessage, Colors::White);
    SetBackgroundColor(txtMessage->viewport(), Colors::White);

    Frame1 = makeFrame(QString(), frame99, ComposeAreaNames::StatusFrame, TwipsRect(120, 2940, 8655, 615));
    // The panel is named for screen readers; the line is their status bar.
    Frame1->setAccessibleName(QStringLiteral("Строка состояния"));
    lbStat = new StatusLine(Frame1);
    lbStat->setObjectName(QLatin1String(ComposeAreaNames::Status));
    lbStat->setGeometry(TwipsRect(2520, 240, 3465, 240));
    lbStat->setFont(UiFont(9.75));
    lbStat->setAlignment(Qt::AlignCenter);
    SetTextColor(lbStat, Colors::Blue);
    lbStat->setText(kWaiting);

    for (QLabel *label : {Label2, Label1, Label3, Label7, lbCount})
        growToFit(label, {label->text()});
    growToFit(lbStat,
              {kWaiting, kSending, kDelivered, kNotSent, kUnknown, kStillSending,
               PasteCutText(kMessageLimit, 10 * kMessageLimit)});

    // Screen readers name each box by its caption.
    Label2->setBuddy(txtPhone);
    Label3->setBuddy(txtName);

    QWidget::setTabOrder(txtPhone, Image1);
    QWidget::setTabOrder(Image1, txtName);
    QWidget::setTabOrder(txtName, txtMessage);
    QWidget::setTabOrder(txtMessage, Command1);

    mClean = new QAction(QStringLiteral("Очистка формы после доставки"), this);
    mClean->setObjectName(QLatin1String(ComposeAreaNames::Clean));
    mClean->setCheckable(true);
    mClean->setChecked(true);

    m_send = new GatewaySend(gateway, this);
    m_send->setObjectName(QLatin1String(ComposeAreaNames::Gateway));
    Inet1 = m_send->inet();
    connect(m_send, &GatewaySend::finished, this, &ComposeArea::onSendFinished);
    connect(m_send, &GatewaySend::journalFailed, this, &ComposeArea::onJournalFailed);

    // The counter is the message box's description for screen readers.
    const auto showRemaining = [this] {
        lbCount->setText(QString::number(txtMessage->remaining()));
        txtMessage->setAccessibleDescription(CharactersLeftText(txtMessage->remaining()));
    };
    showRemaining();
    connect(txtMessage, &QPlainTextEdit::textChanged, this, showRemaining);
    connect(Command1, &QPushButton::clicked, this, &ComposeArea::Command1_Click);
    connect(txtPhone, &QLineEdit::textChanged, this, &ComposeArea::onBoxEdited);
    connect(txtName, &QLineEdit::textChanged, this, &ComposeArea::onBoxEdited);
    connect(txtMessage, &QPlainTextEdit::textChanged, this, &ComposeArea::onBoxEdited);
    connect(txtName, &QLineEdit::textChanged, this, &ComposeArea::composeChanged);
    connect(txtMessage, &QPlainTextEdit::textChanged, this, &ComposeArea::composeChanged);
    connect(txtMessage, &MessageEdit::pasteCut, this, &ComposeArea::onPasteCut);
    connect(Image1, &CommandLabel::clicked, this, &ComposeArea::addressBookRequested);
}

ComposeArea::~ComposeArea() = default;

QString ComposeArea::recipient() const
{
    return FieldText(txtPhone);
}

QString ComposeArea::sender() const
{
    return FieldText(txtName);
}

QString ComposeArea::message() const
{
    return txtMessage->messageText();
}

void ComposeArea::setRecipient(const QString &phone)
{
    SetFieldText(txtPhone, phone);
}

void ComposeArea::setSender(const QString &name)
{
    SetFieldText(txtName, name);
}

void ComposeArea::setMessage(const QString &text)
{
    QString box = text;
    box.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    txtMessage->setPlainText(box);
}

void ComposeArea::resendConfirmed(const QString &phone, const QString &text)
{
    if (m_maybeDelivered && m_maybeDelivered->phone == phone && m_maybeDelivered->text == text)
        m_maybeDelivered.reset();
}

void ComposeArea::focusSendButton()
{
    Command1->setFocus(Qt::OtherFocusReason);
}

QWidget *ComposeArea::lastTabStop() const
{
    return Command1;
}

void ComposeArea::showStatus(const QColor &color, const QString &text)
{
    ++m_statusSerial;
    m_failureHeld = false;
    SetTextColor(lbStat, color);
    // The reason belongs to the state it explains: waiting has none.
    if (text == kWaiting)
        setReason(QString());
    static_cast<StatusLine *>(lbStat)->setStatus(text, text == kSending, text == kWaiting);
    emit statusChanged(text);
}

NestedOrder::Token ComposeArea::beginPass()
{
    ++m_passes;
    return NestedOrder::enter(this);
}

void ComposeArea::endPass(quint64 pass)
{
    // A later pass's failure, still held, stays on screen.
    if (!m_failureHeld)
        showStatus(Colors::Blue, kWaiting);
    --m_passes;
    NestedOrder::leave(pass);
}

void ComposeArea::setReason(const QString &reason)
{
    m_reason = reason;
    showReason();
}

// The outcome's reason, then what the journal could not take: the status
// line keeps the outcome, its tool tip and description say both.
void ComposeArea::showReason()
{
    QStringList lines;
    if (!m_reason.isEmpty())
        lines << m_reason;
    for (const QString &error : std::as_const(m_journalErrors))
        lines << QStringLiteral("в журнал не записано: %1").arg(error);
    const QString text = lines.join(QLatin1Char('\n'));
    lbStat->setToolTip(text);
    lbStat->setAccessibleDescription(text);
}

void ComposeArea::onJournalFailed(const QString &error)
{
    // The start and the end of an attempt fail alike: said once.
    if (m_journalErrors.contains(error))
        return;
    m_journalErrors << error;
    showReason();
}

void ComposeArea::onBoxEdited()
{
    m_failureEdited = true;
    if (m_failureHeld || (m_noteSerial != 0 && m_noteSerial == m_statusSerial))
        showStatus(Colors::Blue, kWaiting);
}

void ComposeArea::onPasteCut(int inserted, int offered)
{
    // Not over a send in flight or its delivery: they say more than the
    // note. A failure gives way to it, as to any edit.
    if (lbStat->text() == kSending || lbStat->text() == kDelivered)
        return;
    showStatus(Colors::Blue, PasteCutText(inserted, offered));
    m_noteSerial = m_statusSerial;
}

void ComposeArea::afterHold(quint64 pass, std::function<void()> then)
{
    QTimer::singleShot(m_statusHold, Qt::PreciseTimer, this,
                       [pass, then = std::move(then)] { NestedOrder::resume(pass, then); });
}

void ComposeArea::showFailure(quint64 pass, SendOutcome outcome, const QString &reason, bool busy)
{
    setReason(reason);
    // Red for all: either way the user must look before sending again; the
    // text tells which. A press refused while the first message is still
    // going says so itself: a bare "not sent" would read as that message's
    // failure.
    showStatus(Colors::Red, outcome == SendOutcome::Unknown ? kUnknown : busy ? kStillSending : kNotSent);
    if (busy)
        m_stillSendingSerial = m_statusSerial;
    m_failureEdited = false;
    const quint64 shown = m_statusSerial;
    afterHold(pass, [this, pass, shown] {
        // Unless something else has been shown since, the failure stays
        // until the user edits a box or presses the button again.
        const bool stillShown = shown == m_statusSerial;
        if (stillShown && m_failureEdited)
            showStatus(Colors::Blue, kWaiting);
        m_failureHeld = stillShown && !m_failureEdited;
        --m_passes;
        NestedOrder::leave(pass);
    });
}

// A pass waits for the request's end and holds its outcome on timers. A
// pass started meanwhile (a second press, a reload) finishes first, and
// only then does this one go on (NestedOrder); the program's end abandons
// it where it stands.
void ComposeArea::Command1_Click()
{
    const QString phone = FieldText(txtPhone);
    const QString name = FieldText(txtName);
    const QString message = txtMessage->messageText();
    // A press ends a failure held on screen: this pass shows its own states.
    const bool heldBefore = std::exchange(m_failureHeld, false);
    const quint64 shownBefore = m_statusSerial;
    const NestedOrder::Token pass = beginPass();

    if (!EmptyFields({phone, name, message}).isEmpty()) {
        ShowMessage(Frame3->window(), MessageIcon::Critical, QStringLiteral("Ошибка шлюза"),
                    QStringLiteral("Заполните все поля!"));
        // Nothing here if the box's loop saw the program end or this area go.
        NestedOrder::resume(pass, [this, pass] { endPass(pass); });
        return;
    }

    // The gateway may have taken the last attempt of this very message to
    // this very number: a second one would be the same SMS twice.
    if (m_maybeDelivered && m_maybeDelivered->phone == phone && m_maybeDelivered->text == message) {
        const bool again = AskResendAfterUnknown(Frame3->window());
        NestedOrder::resume(pass, [this, pass, again, phone, name, message, heldBefore, shownBefore] {
            if (!again) {
                // Nothing sent: what was on screen stays, held or still in
                // its hold.
                if (shownBefore == m_statusSerial) {
                    m_failureHeld = heldBefore;
                    --m_passes;
                    NestedOrder::leave(pass);
                } else {
                    endPass(pass);
                }
                return;
            }
            startSend(pass, {phone, name, message});
        });
        return;
    }
    startSend(pass, {phone, name, message});
}

void ComposeArea::startSend(quint64 pass, const SendRequest &request)
{
    // A start refused while an earlier request runs (a second press) sends
    // nothing and takes this pass's failure path; the first pass goes on.
    if (!m_send->start(request)) {
        showFailure(pass, SendOutcome::NotSent, m_send->reason(), m_send->running());
        return;
    }
    m_sendingRequest = request;
    m_sendingPass = pass;
    m_journalErrors.clear();
    setReason(QString());
    showStatus(Colors::Green, kSending);
}

std::optional<SendRequest> ComposeArea::requestForLater()
{
    SendRequest request{FieldText(txtPhone), FieldText(txtName), txtMessage->messageText()};
    if (request.phone.isEmpty() || request.name.isEmpty() || request.text.isEmpty()) {
        ShowMessage(Frame3->window(), MessageIcon::Critical, QStringLiteral("Ошибка шлюза"),
                    QStringLiteral("Заполните все поля!"));
        return std::nullopt;
    }
    return request;
}

void ComposeArea::showScheduled(const QString &text)
{
    m_failureHeld = false;
    const NestedOrder::Token pass = beginPass();
    setReason(QString());
    showStatus(Colors::Blue, text);
    afterHold(pass, [this, pass] {
        if (mClean->isChecked() && !m_failureHeld) {
            // The focus first, as after a delivery: heard as a move.
            txtPhone->setFocus();
            txtPhone->setText(QString());
            SetFieldText(txtName, QString());
        }
        endPass(pass);
    });
}

void ComposeArea::onSendFinished()
{
    const NestedOrder::Token pass = std::exchange(m_sendingPass, 0);
    const SendOutcome outcome = m_send->outcome();
    const QString reason = m_send->reason();
    const SendRequest request = std::exchange(m_sendingRequest, {});
    if (outcome == SendOutcome::Unknown)
        m_maybeDelivered = MaybeDelivered{request.phone, request.text};
    else if (m_maybeDelivered && m_maybeDelivered->phone == request.phone && m_maybeDelivered->text == request.text)
        m_maybeDelivered.reset();
    // The first message is no longer in flight. Its own state comes as soon
    // as a later pass's hold lets it; until then the later pass shows its
    // bare failure.
    QTimer::singleShot(0, this, [this] {
        if (m_stillSendingSerial != 0 && m_stillSendingSerial == m_statusSerial)
            showStatus(Colors::Red, kNotSent);
    });
    NestedOrder::resume(pass, [this, pass, outcome, reason] {
        if (outcome != SendOutcome::Delivered) {
            showFailure(pass, outcome, reason);
            return;
        }
        setReason(QString());
        showStatus(Colors::Navy, kDelivered);
        afterHold(pass, [this, pass] {
            // Not over the boxes of a later message that failed meanwhile.
            if (mClean->isChecked() && !m_failureHeld) {
                // The focus first: a screen reader that hears the box's
                // caret move before its focus takes it as already focused
                // and says nothing of the move.
                txtPhone->setFocus();
                txtPhone->setText(QString());
                SetFieldText(txtName, QString());
            }
            endPass(pass);
        });
    });
}

}  // namespace telvoro
