/*
 * Keeps a multi-line text box within kMessageLimit while the user types, pastes, drops or composes
 * text. Each input handler asks roomAtCursor how much an insertion may cost, then refuses it or
 * trims it with FitMessage before handing it to QPlainTextEdit. cutToLimit runs after each text
 * change and trims what still got through.
 */
#include "sending/messageedit.h"

#include "sending/messagetext.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace telvoro {

MessageEdit::MessageEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);  // Tab moves on to the send button
    connect(this, &QPlainTextEdit::textChanged, this, &MessageEdit::cutToLimit);
}

QString MessageEdit::rawText() const
{
    return document()->toRawText();
}

QString MessageEdit::messageText() const
{
    return MessageToWire(rawText());
}

int MessageEdit::messageLength() const
{
    return MessageLength(rawText());
}

int MessageEdit::remaining() const
{
    return std::max(0, kMessageLimit - messageLength());
}

// The selection counts as free because the insertion replaces it: 198 used with 5 selected gives
// 200 - 198 + 5 = 7.
int MessageEdit::roomAtCursor() const
{
    return kMessageLimit - messageLength() + MessageLength(textCursor().selectedText());
}

void MessageEdit::keyPressEvent(QKeyEvent *event)
{
    // Keys that insert nothing printable, such as arrows, Backspace and Ctrl shortcuts, keep cost
    // 0. Enter costs 2, so with 199 used and nothing selected the room is 1 and it is refused.
    int cost = 0;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        cost = 2;
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()
               && !(event->modifiers() & Qt::ControlModifier)) {
        cost = MessageLength(event->text());
    }
    if (cost > roomAtCursor()) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MessageEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    const QString offered = NormalizeLineBreaks(source->text());
    const QString fitted = FitMessage(offered, roomAtCursor());
    if (!fitted.isEmpty()) {
        QMimeData cut;
        cut.setText(fitted);
        QPlainTextEdit::insertFromMimeData(&cut);
    }
    // offered is already normalized, so collapsing CR LF to one character does not count as a cut.
    if (fitted.size() < offered.size())
        emit pasteCut(MessageLength(fitted), MessageLength(offered));
}

void MessageEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (event->commitString().isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const QString fitted = FitMessage(NormalizeLineBreaks(event->commitString()), roomAtCursor());
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(fitted, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
    event->setAccepted(cut.isAccepted());
}

void MessageEdit::cutToLimit()
{
    const QString raw = rawText();
    if (MessageLength(raw) <= kMessageLimit)
        return;
    // Positions in a plain-text document are indices into its raw text.
    const qsizetype keep = FitMessage(raw, kMessageLimit).size();
    QTextCursor cursor(document());
    cursor.setPosition(int(keep));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // Removing text emits textChanged and enters this slot again, where the length test then
    // returns.
    cursor.removeSelectedText();
}

}  // namespace telvoro
