#include "gui/commandlabel.h"

#include "gui/look.h"
#include "gui/menukeys.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

namespace telvoro {

namespace {

// A push button for screen readers, pressed through their action.
class CommandLabelAccessible : public QAccessibleWidget
{
public:
    explicit CommandLabelAccessible(CommandLabel *label)
        : QAccessibleWidget(label, QAccessible::Button)
    {}

    QString text(QAccessible::Text t) const override
    {
        const auto *label = static_cast<const CommandLabel *>(widget());
        switch (t) {
        case QAccessible::Name:
            if (!label->accessibleName().isEmpty())
                return label->accessibleName();
            if (!label->text().isEmpty())
                return label->caption();
            return label->toolTip();
        case QAccessible::Description:
            if (!label->accessibleDescription().isEmpty())
                return label->accessibleDescription();
            return label->text().isEmpty() ? QString() : label->toolTip();
        case QAccessible::Accelerator:
            return label->accessKey().isNull() ? QString() : QStringLiteral("Alt+%1").arg(label->accessKey().toUpper());
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // A disabled label does not offer the press action, in line with click(), which does
        // nothing then.
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            static_cast<CommandLabel *>(widget())->click();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface *commandLabelAccessible(const QString &className, QObject *object)
{
    // Qt asks the factories for an object's own class first and then for its base classes, so an
    // exact comparison also serves classes derived from CommandLabel.
    if (className == QLatin1String(CommandLabel::staticMetaObject.className()) && object && object->isWidgetType())
        return new CommandLabelAccessible(static_cast<CommandLabel *>(object));
    return nullptr;
}

// Alt with the key in the English layout's place of a label's Russian access
// letter. The Russian letter itself reaches the label as Qt's own mnemonic
// shortcut; this filter sees the key only when no shortcut took it.
class LayoutFreeAccessKeys : public QObject
{
public:
    LayoutFreeAccessKeys() { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        QWidget *focus = QApplication::focusWidget();
        // Compared, not cast: the filter sees every object's events.
        if (!focus || watched != focus || QApplication::activePopupWidget())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier)
            return false;
        for (CommandLabel *label : focus->window()->findChildren<CommandLabel *>()) {
            const QChar letter = label->accessKey();
            if (letter.isNull() || label->window() != focus->window() || !label->isVisible())
                continue;
            if (key->key() == SamePlaceLatinKey(letter) || key->key() == int(letter.toUpper().unicode())) {
                if (!key->isAutoRepeat())
                    label->click();
                return true;
            }
        }
        return false;
    }
};

QString withMarker(const QString &text, QChar letter)
{
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    if (letter.isNull())
        return plain;
    const qsizetype at = plain.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at >= 0)
        plain.insert(at, QLatin1Char('&'));
    return plain;
}

}  // namespace

CommandLabel::CommandLabel(const QString &text, const QColor &background, QWidget *parent)
    : QLabel(text, parent)
{
    setUp();
    setAlignment(Qt::AlignCenter);
    setContentsMargins(CommandPadding, 0, CommandPadding, 0);
    setFont(UiFont(8.25, true));
    SetTextColor(this, Colors::White);
    SetBackgroundColor(this, background);
}

CommandLabel::CommandLabel(QWidget *parent)
    : QLabel(parent)
{
    setUp();
}

void CommandLabel::setUp()
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(commandLabelAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Tab only: a mouse click leaves the focus where it was, as on a label.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    greyDisabledColours();
}

namespace {

QColor Mix(const QColor &a, const QColor &b, qreal share)
{
    return QColor::fromRgbF(float(a.redF() * (1 - share) + b.redF() * share),
                            float(a.greenF() * (1 - share) + b.greenF() * share),
                            float(a.blueF() * (1 - share) + b.blueF() * share));
}

}  // namespace

void CommandLabel::greyDisabledColours()
{
    if (m_greying)
        return;
    m_greying = true;
    QPalette pal = palette();
    const QColor background = pal.color(QPalette::Active, QPalette::Window);
    const QColor text = pal.color(QPalette::Active, QPalette::WindowText);
    // Towards a mid grey, the text halfway into its background: still
    // readable, plainly not pressable.
    const QColor greyBackground = Mix(background, Colors::Grey, 0.5);
    pal.setColor(QPalette::Disabled, QPalette::Window, greyBackground);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, Mix(text, greyBackground, 0.5));
    setPalette(pal);
    m_greying = false;
}

void CommandLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        greyDisabledColours();
}

void CommandLabel::setAccessKey(QChar letter)
{
    static LayoutFreeAccessKeys *const keys = new LayoutFreeAccessKeys;
    Q_UNUSED(keys);
    m_accessKey = letter;
    // Its own buddy: the label then underlines the letter and takes Qt's
    // mnemonic shortcut, which event() turns into a click.
    setBuddy(this);
    setCaption(text());
}

QString CommandLabel::caption() const
{
    QString plain = text();
    return m_accessKey.isNull() ? plain : plain.remove(QLatin1Char('&'));
}

void CommandLabel::setCaption(const QString &text)
{
    setText(m_accessKey.isNull() ? text : withMarker(text, m_accessKey));
}

bool CommandLabel::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut && !m_accessKey.isNull()) {
        if (!static_cast<QShortcutEvent *>(event)->isAmbiguous())
            click();
        return true;
    }
    return QLabel::event(event);
}

void CommandLabel::click()
{
    if (isEnabled())
        emit clicked();
}

void CommandLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void CommandLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click is a press and release over the label, as with a button.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // The release of any button ends the press: if the right button goes up while the left is
    // held, the later release of the left one gives no click.
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Comes last, so no member is used here after the handlers of clicked() have run.
    if (click)
        this->click();
}

void CommandLabel::keyPressEvent(QKeyEvent *event)
{
    // Enter on the numeric keypad carries KeypadModifier, so that one is let through; a
    // combination such as Ctrl+Enter is left to QLabel.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QLabel::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key presses once. Its repeats are still accepted below, so they do not travel on
        // to the parent.
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void CommandLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // Drawn here, in the label's own text colour: the styles draw no focus
    // for a label.
    QPainter painter(this);
    QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
    painter.setPen(pen);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size. For a label 100
    // pixels wide the outline runs from x = 1 to x = 98, one pixel inside either edge.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

void CloseOnEscape(QWidget *window, CommandLabel *closeCommand)
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    // The shortcut works whichever child of the window has the focus.
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, closeCommand, &CommandLabel::click);
}

}  // namespace telvoro
