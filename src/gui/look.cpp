/*
 * Helpers for the look of windows: rectangles in twips, a font of fixed pixel size, palette
 * colours, a style sheet for group boxes, and a way to move a frame into an area. FrameBox skips
 * repaints that touch only its contents; paintEvent() gets the region that matters from
 * ownRegion(), which caches it until the box or its style changes.
 */
#include "gui/look.h"

#include <QPaintEvent>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <cmath>

namespace telvoro {

QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

QFont UiFont(double points, bool bold)
{
    QFont font;
    // The families are tried in this order, and the style hint guides the substitute when none is
    // installed.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    // 8.25 pt is 11 px and 9.75 pt is 13 px at 96 dpi.
    font.setPixelSize(int(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    return font;
}

QRect KeepOnScreen(QRect frame, const QRect &available)
{
    // Right and bottom go first so that left and top win when the frame is too large: 1200 pixels
    // in an area from 0 to 999 move to left -200, then back to 0, keeping the top left corner
    // visible.
    if (frame.right() > available.right())
        frame.moveRight(available.right());
    if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    return frame;
}

void SetTextColor(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    // Labels, text fields and buttons take their text colour from different roles, so all three
    // are set.
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::ButtonText, color);
    widget->setPalette(pal);
}

void SetBackgroundColor(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    pal.setColor(QPalette::Base, color);
    widget->setPalette(pal);
    // Without this a child widget may leave its background unpainted and the Window colour would
    // not show.
    widget->setAutoFillBackground(true);
}

void ApplyFrameLook(QWidget *window)
{
    window->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid #a0a0a0; margin-top: 6px; }"
                                         "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                                         " left: 6px; top: -1px; padding: 0px 2px; }"));
}

void FrameBox::paintEvent(QPaintEvent *event)
{
    if (testAttribute(Qt::WA_StyleSheetTarget) && !event->region().intersects(ownRegion()))
        return;
    QGroupBox::paintEvent(event);
}

void FrameBox::changeEvent(QEvent *event)
{
    // A new style can move the frame or the title while size, title and font stay equal, which the
    // comparison in ownRegion() would not notice.
    if (event->type() == QEvent::StyleChange)
        m_ownValid = false;
    QGroupBox::changeEvent(event);
}

const QRegion &FrameBox::ownRegion()
{
    if (m_ownValid && m_ownSize == size() && m_ownCheckable == isCheckable() && m_ownTitle == title()
        && m_ownFont == font()) {
        return m_own;
    }
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QStyle *look = style();
    m_own = QRegion(rect()) - contentsRect();
    // The title and the check box are added by themselves, since they need not lie wholly outside
    // the contents.
    m_own += look->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    if (isCheckable())
        m_own += look->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, this);
    m_ownSize = size();
    m_ownCheckable = isCheckable();
    m_ownTitle = title();
    m_ownFont = font();
    m_ownValid = true;
    return m_own;
}

}  // namespace telvoro
