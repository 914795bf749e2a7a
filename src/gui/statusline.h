#pragma once

#include <QLabel>

namespace telvoro {

// A label that screen readers meet as a status bar: its text is its name,
// the reason behind it its description. Orca and NVDA find it with their
// "read the status bar" command, and each change of text comes to them as a
// name change; setBusy adds the busy state's change while work runs, which
// both present for a status bar as it begins and ends. Orca 43 speaks none
// of that unprompted, so each new text but the idle one is also said
// through Announce().
class StatusLine : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    // Shows text; busy while something runs that the text announces.
    // Screen readers are told the new text unless it is idle, the state
    // that follows every other.
    void setStatus(const QString &text, bool busy, bool idle = false);
    bool isBusy() const { return m_busy; }

private:
    bool m_busy = false;
};

}  // namespace telvoro
