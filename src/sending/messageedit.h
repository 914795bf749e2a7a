#pragma once

#include <QPlainTextEdit>

namespace telvoro {

// The message box: multi-line, at most kMessageLimit characters as the
// gateway will receive them, a line break counting two (it is sent as
// CR LF). Typing past the limit is refused; a paste, a drop or an input
// method's text is cut to fit.
class MessageEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit MessageEdit(QWidget *parent = nullptr);

    // The document's own text: unlike toPlainText() it keeps a no-break
    // space, and it holds line breaks as U+2029 (Enter) or U+2028 (Shift+Enter).
    QString rawText() const;
    // As sent: every line break as CR LF.
    QString messageText() const;
    int messageLength() const;
    int remaining() const;  // never below 0

signals:
    // A paste or a drop was cut to fit: inserted of offered characters, as
    // the counter counts them.
    void pasteCut(int inserted, int offered);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // What an insertion at the cursor may add: the room left plus the
    // selection it replaces.
    int roomAtCursor() const;
    // Last line of defence for changes that bypass the handlers above.
    void cutToLimit();
};

}  // namespace telvoro
