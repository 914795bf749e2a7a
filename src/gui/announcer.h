#pragma once

#include <QWidget>

namespace telvoro {

// Says a text to screen readers without moving the focus or the caret.
// Orca presents, unprompted, an object with the notification role that
// comes up: an announcer is such an object, invisible and never focused,
// shown with the text as its name. A label's text change, a status bar's,
// an alert role or a description change are not spoken by Orca 43 from
// Qt 6.4. On Windows, Qt 6.4's UI Automation bridge raises the announcer's
// coming up as a structure change and its name; it has no live regions or
// notification events to offer.
class Announcer : public QWidget
{
    Q_OBJECT
public:
    Announcer(const QString &text, QWidget *parent);

    QString text() const { return m_text; }

private:
    QString m_text;
};

// Says text through a new announcer in widget's window. One object each
// time: Orca drops an event when a newer one of the same kind comes from the
// same object, so "sending" then "delivered" a moment later on one object
// would be heard as "delivered" alone. Each goes after a minute.
void Announce(QWidget *widget, const QString &text);

}  // namespace telvoro
