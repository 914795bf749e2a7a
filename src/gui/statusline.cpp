/*
 * Presents a label to screen readers as a status bar and reports its changes. The first label
 * built installs a factory, through which Qt obtains the accessible interface. That interface
 * keeps no copy of anything but reads the label at each query, so setStatus stores the new text
 * and m_busy before it sends the event for each.
 */
#include "gui/statusline.h"

#include "gui/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace telvoro {

namespace {

class StatusLineAccessible : public QAccessibleWidget
{
public:
    explicit StatusLineAccessible(StatusLine *line)
        : QAccessibleWidget(line, QAccessible::StatusBar)
    {}

    QString text(QAccessible::Text t) const override
    {
        const auto *line = static_cast<const StatusLine *>(widget());
        switch (t) {
        case QAccessible::Name:
            return line->accessibleName().isEmpty() ? line->text() : line->accessibleName();
        case QAccessible::Description:
            return line->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = static_cast<const StatusLine *>(widget())->isBusy();
        return s;
    }
};

QAccessibleInterface *statusLineAccessible(const QString &className, QObject *object)
{
    // The name test is what makes the static cast below valid; nullptr leaves other classes to
    // Qt's remaining factories.
    if (className == QLatin1String(StatusLine::staticMetaObject.className()) && object && object->isWidgetType())
        return new StatusLineAccessible(static_cast<StatusLine *>(object));
    return nullptr;
}

}  // namespace

StatusLine::StatusLine(QWidget *parent)
    : QLabel(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(statusLineAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

void StatusLine::setStatus(const QString &text, bool busy, bool idle)
{
    // The label sends the name change itself.
    const bool changed = text != this->text();
    setText(text);
    if (changed && !idle) {
        Announce(this, text);
    }
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The event names the flags that changed, not their new values, so busy is set here both when
    // work begins and when it ends; readers get the value from state().
    QAccessible::State busyState;
    busyState.busy = true;
    QAccessibleStateChangeEvent event(this, busyState);
    QAccessible::updateAccessibility(&event);
}

}  // namespace telvoro
