/*
 * Gives line edits one accessible object that answers as widget, text and editable text.
 * InstallLineEditAccessible registers a factory with QAccessible, which calls it when a line
 * edit's interface is first wanted. Text is read through shown, which masks or withholds what a
 * box with a non-normal echo mode holds, and edits pass the box's validator before they are
 * stored. The object keeps no state of its own: each answer is taken from the box at that moment.
 */
#include "gui/lineeditaccessible.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

namespace telvoro {

namespace {

class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    explicit LineEditAccessible(QLineEdit *box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {}

    // The cast holds because the factory makes this object only for a widget reported as a
    // QLineEdit.
    QLineEdit *box() const { return static_cast<QLineEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        QString text;
        if (t == QAccessible::Value)
            text = shown();
        // An empty value, like the other kinds of text, falls back to the widget's own answer; the
        // placeholder is used last, and as a description only.
        if (text.isEmpty())
            text = QAccessibleWidget::text(t);
        if (text.isEmpty() && t == QAccessible::Description)
            text = box()->placeholderText();
        return text;
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        // A copy, because validate may alter the string it is given; the altered form is what gets
        // stored.
        QString value = text;
        int position = 0;
        // A value that is merely on its way to being valid is refused too: with an integer
        // validator for 10 to 99, "5" is Intermediate and the box stays as it was.
        if (box()->validator() && box()->validator()->validate(value, position) != QValidator::Acceptable)
            return;
        box()->setText(value);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (box()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        if (box()->echoMode() != QLineEdit::Normal)
            state.passwordEdit = true;
        state.selectableText = true;
        return state;
    }

    // Text.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        // One run over the whole text, whatever the offset: a line edit has
        // one format.
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    int cursorPosition() const override { return box()->cursorPosition(); }

    QRect characterRect(int offset) const override
    {
        const QString text = shown();
        // An offset equal to the length is allowed: it is the caret's place after the last letter,
        // given a width of 1 below.
        if (offset < 0 || offset > text.size())
            return QRect();
        QStyleOptionFrame option;
        option.initFrom(box());
        const QRect contents = box()->style()->subElementRect(QStyle::SE_LineEditContents, &option, box());
        // Where the caret would stand before and after the letter, found
        // with the box's own hit test.
        const QFontMetrics metrics = box()->fontMetrics();
        // A first guess that takes the text as unscrolled; the hit test below shows whether it
        // holds.
        int left = contents.left() + metrics.horizontalAdvance(text.left(offset));
        int width = offset < text.size() ? metrics.horizontalAdvance(text.at(offset)) : 1;
        const int shownAt = box()->cursorPositionAt(QPoint(left, contents.center().y()));
        if (shownAt != offset) {
            // Scrolled: measured from the position the box shows at its left.
            const int first = box()->cursorPositionAt(QPoint(contents.left(), contents.center().y()));
            // If the box shows position 4 at its left and offset 6 is asked for, the letter starts
            // after the widths of letters 4 and 5.
            left = contents.left() + metrics.horizontalAdvance(text.mid(first, offset - first));
        }
        const QRect rect(left, contents.top(), width, contents.height());
        return QRect(box()->mapToGlobal(rect.topLeft()), rect.size());
    }

    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }

    int offsetAtPoint(const QPoint &point) const override
    {
        return box()->cursorPositionAt(box()->mapFromGlobal(point));
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !box()->hasSelectedText())
            return;
        *startOffset = box()->selectionStart();
        *endOffset = *startOffset + int(box()->selectedText().size());
    }

    QString text(int startOffset, int endOffset) const override
    {
        // A negative length would make mid return the whole rest of the text, so a reversed range
        // ends here.
        if (startOffset > endOffset)
            return QString();
        return shown().mid(startOffset, endOffset - startOffset);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override
    {
        // Asterisks have no word or sentence boundaries to find, so a hidden box reports no piece,
        // with both offsets at -1. The two methods below do the same.
        if (hidden()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        // Qt's version splits the string it gets from this object's own text and characterCount.
        return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override
    {
        if (hidden()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override
    {
        if (hidden()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    }

    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            box()->deselect();
    }

    void setCursorPosition(int position) override { box()->setCursorPosition(position); }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        // The box wants a start and a length: offsets 2 and 5 become start 2, length 3.
        box()->setSelection(startOffset, endOffset - startOffset);
    }

    int characterCount() const override { return int(shown().size()); }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Q_UNUSED(endIndex);
        // A line edit scrolls to keep its cursor in view, so moving the cursor brings the text
        // into sight; any selection is lost by it.
        box()->setCursorPosition(startIndex);
    }

    // Editable text.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }

    // Inserting replaces an empty range, as deleting puts in an empty string, so both pass the
    // read-only and validator checks of replaceText.
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }

    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        if (box()->isReadOnly() || startOffset > endOffset)
            return;
        // Starts from the real text, not from shown: otherwise a password box would have its
        // asterisks stored as its content.
        QString value = box()->text();
        // The end offset is not included: replacing 1 to 3 of "1234" with "9" gives "194".
        value.replace(startOffset, endOffset - startOffset, text);
        int position = 0;
        if (box()->validator() && box()->validator()->validate(value, position) != QValidator::Acceptable)
            return;
        // setText leaves the cursor at the end and emits textChanged but not textEdited, so code
        // listening for the latter does not hear of this edit.
        box()->setText(value);
    }

private:
    // What the box shows: a password box's letters are not told.
    bool hidden() const { return box()->echoMode() != QLineEdit::Normal; }
    QString shown() const
    {
        // This echo mode hides even the length. The other hidden modes give one asterisk per
        // character, "abc" as "***", which keeps offsets in step with the box's cursor positions.
        if (box()->echoMode() == QLineEdit::NoEcho)
            return QString();
        return hidden() ? QString(box()->text().size(), QLatin1Char('*')) : box()->text();
    }
};

QAccessibleInterface *lineEditAccessible(const QString &className, QObject *object)
{
    // Subclasses get here too, as Qt tries the names of the base classes when no factory takes the
    // object's own.
    if (className == QLatin1String("QLineEdit") && object && object->isWidgetType())
        return new LineEditAccessible(static_cast<QLineEdit *>(object));
    return nullptr;
}

}  // namespace

void InstallLineEditAccessible()
{
    // The static's initializer runs on the first call only, so further calls do not register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(lineEditAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace telvoro
