#include "gui/commandlabel.h"

#include "gui/look.h"

#include <QMouseEvent>

CommandLabel::CommandLabel(const QString &text, const QColor &background, QWidget *parent)
    : QLabel(text, parent)
{
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::NoFocus);
    setFont(UiFont(8.25, true));
    SetTextColor(this, Colors::White);
    SetBackgroundColor(this, background);
    setCursor(Qt::PointingHandCursor);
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
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click && isEnabled())
        emit clicked();
}
