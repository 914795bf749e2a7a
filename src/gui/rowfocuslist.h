#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QFocusEvent>
#include <QTimer>

namespace telvoro {

// A list (QListView or QListWidget) whose current row reaches a screen
// reader only while the list has the focus, and as soon as it gets it.
// Qt 6.4's list says its new current row has the focus whether the list has
// it or not: a list filled anew beside the focused control (a group's
// members as the groups list moves, the groups as a member is ticked) took
// Orca's focus there, and it read the other list. And a list getting the
// focus names itself only, so the row the user is on went unheard.
template<class View>
class RowFocusList : public View
{
public:
    using View::View;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        if (this->hasFocus())
            View::currentChanged(current, previous);
        else
            this->QAbstractItemView::currentChanged(current, previous);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        View::focusInEvent(event);
        // After the list's own focus event, which Qt sends once the focus
        // has moved.
        QTimer::singleShot(0, this, [this] {
            const QModelIndex current = this->currentIndex();
            if (!this->hasFocus() || !current.isValid() || !QAccessible::isActive())
                return;
            QAccessibleEvent focus(this, QAccessible::Focus);
            // A list's accessible children are its rows.
            focus.setChild(current.row());
            QAccessible::updateAccessibility(&focus);
        });
    }
};

}  // namespace telvoro
