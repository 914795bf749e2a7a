#pragma once

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QRect>

class QWidget;

namespace telvoro {

// Layouts are given in twips; at 96 dpi a logical pixel is 15 twips, and
// Qt's high-DPI scaling takes care of denser screens.
constexpr int Twips(int twips)
{
    return (twips + 7) / 15;
}
QRect TwipsRect(int left, int top, int width, int height);

// The program's texts were laid out for a small bitmap sans; this picks the
// nearest sans that is installed. Sizes are in points as the layouts give them
// (8.25 and 9.75) and are applied as pixel sizes so that the text fits the
// twips geometry at any font DPI setting.
QFont UiFont(double points = 8.25, bool bold = false);

// The room a command label keeps either side of its caption, in logical
// pixels: a caption that runs to its label's edges reads as one cut short,
// and a label needs this much more than its caption's width.
constexpr int CommandPadding = 6;

// Where a window whose frame is frame goes so that it lies on the available
// area: moved in as far as needed, and where it is too large, its top left
// corner (the title bar, the menu) at the area's top left.
QRect KeepOnScreen(QRect frame, const QRect &available);

void SetTextColor(QWidget *widget, const QColor &color);
void SetBackgroundColor(QWidget *widget, const QColor &color);

namespace Colors {
inline const QColor Navy{0, 0, 128};
inline const QColor DarkBlue{0, 0, 192};
inline const QColor Blue{0, 0, 255};
inline const QColor Green{0, 128, 0};
inline const QColor Red{255, 0, 0};
inline const QColor Grey{128, 128, 128};
inline const QColor DarkGrey{64, 64, 64};
inline const QColor White{255, 255, 255};
}  // namespace Colors

// Frames draw their caption on the frame's top line, as the layouts expect:
// the controls' positions count from the frame's top edge, and a caption
// stacked above the line would run into the first row. Applies to every
// frame inside window.
void ApplyFrameLook(QWidget *window);

// A frame of the frame look, which draws its border and caption and nothing
// inside. QGroupBox draws both, its caption laid out anew, for every paint
// that touches it, and a paint inside it reaches it whenever a control on it
// repaints (each blink of a text box's caret): such a paint is left to the
// controls. Outside the frame look it paints as any QGroupBox.
class FrameBox : public QGroupBox
{
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What the frame itself draws; laying out the caption for it costs as
    // much as drawing, so it is kept until the frame changes.
    const QRegion &ownRegion();

    QRegion m_own;
    QSize m_ownSize;
    QString m_ownTitle;
    QFont m_ownFont;
    bool m_ownCheckable = false;
    bool m_ownValid = false;
};

}  // namespace telvoro
