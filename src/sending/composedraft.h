#pragma once

#include <QObject>
#include <QString>

namespace telvoro {

// What a send carries besides the number, as the main window's compose area
// holds it: the sender's name and the message, line breaks as CR LF (as
// sent). The main window owns one and keeps it up to date as the boxes are
// edited; the windows that send or show the same text (the mailing, the
// templates) read it, and follow changed() instead of asking at every
// keystroke.
class ComposeDraft : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString sender() const { return m_sender; }
    QString text() const { return m_text; }
    // changed() follows when either differs from what it was.
    void set(const QString &sender, const QString &text);

signals:
    void changed();

private:
    QString m_sender;
    QString m_text;
};

}  // namespace telvoro
