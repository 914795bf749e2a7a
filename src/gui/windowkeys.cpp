/*
 * Gives windows their keyboard behaviour by attaching helper objects to existing controls.
 * TableKeys follows a view's model and selection and rewrites the row's description and the
 * optional label. MainCommand and ButtonsOnEnter filter key presses of the whole application,
 * while DeleteKey filters those of one view. The helpers belong to the view or window they serve
 * and go with it; only the button filter has no owner and is made once.
 */
#include "gui/windowkeys.h"

#include "gui/commandlabel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

namespace telvoro {

namespace {

// Keypad Enter carries KeypadModifier, which is masked out before the test; with Ctrl, Shift or
// Alt held the key does not count.
bool isEnter(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A cell being edited has its editor, a child of the view's viewport, in
// the focus (the view's own state() is protected).
bool editingCell(const QAbstractItemView *view, const QWidget *focus)
{
    return focus != view && view->viewport()->isAncestorOf(focus);
}

// Whether a cell is wider than its column shows.
bool isCut(const QAbstractItemView *view, const QModelIndex &index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return false;
    const QRect cell = view->visualRect(index);
    // The delegate's margins on both sides, as Qt's styles draw them.
    constexpr int margins = 8;
    // A line break counts as cut at any width. Otherwise, in a column 100 pixels wide, a text of
    // 92 fits (92 + 8 = 100) and one of 93 is cut.
    return text.contains(QLatin1Char('\n')) || view->fontMetrics().horizontalAdvance(text) + margins > cell.width();
}

// Being a child of the view, this object can hold it by plain pointer; the label and the model may
// go earlier, hence QPointer.
class TableKeys : public QObject
{
public:
    TableKeys(QAbstractItemView *view, QLabel *line)
        : QObject(view)
        , m_view(view)
        , m_line(line)
    {
        view->setTabKeyNavigation(false);
        attach();
    }

    void attach()
    {
        // Runs only from the constructor and connects to the model and selection model of that
        // moment, so the view needs its final model by then; without one nothing is connected.
        QAbstractItemModel *model = m_view->model();
        if (!model)
            return;
        m_model = model;
        connect(model, &QAbstractItemModel::dataChanged, this, &TableKeys::update);
        connect(model, &QAbstractItemModel::modelReset, this, &TableKeys::update);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TableKeys::update);
        connect(model, &QAbstractItemModel::rowsInserted, this, &TableKeys::update);
        connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &TableKeys::update);
        update();
    }

    void update()
    {
        const QModelIndex current = m_view->currentIndex();
        const QString description = current.isValid() ? RowText(m_view->model(), current.row()) : QString();
        // Updates come for changes in any row, so the description is set only when the current
        // row's text really differs.
        if (m_view->accessibleDescription() != description)
            m_view->setAccessibleDescription(description);
        if (!m_line)
            return;
        QString shown;
        if (current.isValid()) {
            QModelIndex cut;
            // The current cell goes first, then the row from its first column: with the current
            // cell in column 2 fitting and columns 0 and 3 cut, column 0 is shown.
            if (isCut(m_view, current)) {
                cut = current;
            } else {
                for (int column = 0; column < m_model->columnCount() && !cut.isValid(); ++column) {
                    const QModelIndex cell = m_model->index(current.row(), column);
                    if (isCut(m_view, cell))
                        cut = cell;
                }
            }
            if (cut.isValid()) {
                const QString caption = m_model->headerData(cut.column(), Qt::Horizontal).toString();
                // simplified() turns line breaks into spaces, keeping the label to one line. Both
                // values go into a single arg() call, so a "%2" inside a caption is not taken for
                // a placeholder.
                shown = QStringLiteral("%1: %2").arg(caption, cut.data(Qt::DisplayRole).toString().simplified());
            }
        }
        if (m_line->text() != shown)
            m_line->setText(shown);
    }

private:
    QAbstractItemView *m_view;
    QPointer<QLabel> m_line;
    QPointer<QAbstractItemModel> m_model;
};

// Works in two steps on one key press. Qt offers the key to the focused control and, while nobody
// accepts it, to its parents in turn, and the application filter sees each delivery. The first one
// decides and the one at the window acts; a control that accepts the key ends the trip before
// that.
class MainCommand : public QObject
{
public:
    MainCommand(QWidget *window, CommandLabel *command, std::function<bool()> applies)
        : QObject(window)
        , m_window(window)
        , m_command(command)
        , m_applies(std::move(applies))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !m_command)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!isEnter(key))
            return false;
        QWidget *focus = QApplication::focusWidget();
        // Decided as the key reaches the focus, before a box's own Enter
        // moves it elsewhere; acted on once the controls have passed it on
        // to the window.
        if (focus && watched == focus && focus != m_window) {
            // Each Enter at a focused control replaces the earlier decision. Keys in other windows
            // and the repeats of a held key give false, so holding Enter does not run the command
            // over and over.
            m_pending = focus->window() == m_window && !key->isAutoRepeat() && applies(focus);
            return false;
        }
        if (watched != m_window || !m_pending)
            return false;
        // Cleared before the click, so that an event loop run inside the command does not find the
        // decision still standing.
        m_pending = false;
        m_command->click();
        return true;
    }

private:
    bool applies(QWidget *focus) const
    {
        // Starts at the focus itself, since the focused widget may be a part inside a text box or
        // a cell editor. A view that has the focus without an open editor does not stop the
        // command.
        for (QWidget *w = focus; w && w != m_window; w = w->parentWidget()) {
            if (qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w))
                return false;
            if (auto *view = qobject_cast<QAbstractItemView *>(w); view && editingCell(view, focus))
                return false;
        }
        return !m_applies || m_applies();
    }

    QWidget *m_window;
    QPointer<CommandLabel> m_command;
    std::function<bool()> m_applies;
    bool m_pending = false;
};

// Takes Enter before the focused button sees it, so the key does not travel on to the window.
class ButtonsOnEnter : public QObject
{
public:
    ButtonsOnEnter() { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // Compared, not cast: the filter sees every object's events.
        QWidget *focus = QApplication::focusWidget();
        if (!focus || watched != focus)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(focus);
        // Check boxes and radio buttons are QAbstractButtons too, but are left out: Enter on them
        // passes on.
        if (!button || !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!isEnter(key))
            return false;
        // Repeats and a disabled button cause no click, yet the key is still consumed below.
        if (!key->isAutoRepeat() && button->isEnabled())
            button->animateClick();
        return true;
    }
};

// Delete on a list or table runs its window's delete command.
class DeleteKey : public QObject
{
public:
    DeleteKey(QWidget *view, std::function<void()> command)
        : QObject(view)
        , m_command(std::move(command))
    {
        // Installed on the view alone: a cell's editor is a widget of its own and gets its Delete
        // first.
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Delete || key->modifiers() != Qt::NoModifier)
            return false;
        // Called without a test for emptiness, so a command must be given: calling an empty
        // std::function throws.
        m_command();
        return true;
    }

private:
    std::function<void()> m_command;
};

}  // namespace

// A ticked cell "Анна" under the caption "Имя" gives "Имя: Анна, отмечено". A cell with a check
// box is kept even without text, and one whose column has no caption stands alone.
QString RowText(const QAbstractItemModel *model, int row)
{
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex index = model->index(row, column);
        QStringList parts;
        const QString shown = index.data(Qt::DisplayRole).toString().simplified();
        if (!shown.isEmpty())
            parts << shown;
        const QVariant check = index.data(Qt::CheckStateRole);
        if (check.isValid())
            parts << (check.value<Qt::CheckState>() == Qt::Checked ? QStringLiteral("отмечено")
                                                                   : QStringLiteral("не отмечено"));
        const QString text = parts.join(QLatin1String(", "));
        if (text.isEmpty())
            continue;
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        cells << (caption.isEmpty() ? text : QStringLiteral("%1: %2").arg(caption, text));
    }
    return cells.join(QLatin1String("; "));
}

void SetUpTableKeys(QAbstractItemView *view, QLabel *line)
{
    new TableKeys(view, line);
}

void SetMainCommand(QWidget *window, CommandLabel *command, std::function<bool()> applies)
{
    new MainCommand(window, command, std::move(applies));
}

void SetDeleteKey(QWidget *view, std::function<void()> command)
{
    new DeleteKey(view, std::move(command));
}

void EnableSearchClearButton(QLineEdit *box)
{
    // Must come first: it creates the action and the button that are looked up below.
    box->setClearButtonEnabled(true);
    const QString name = QStringLiteral("Очистить поиск");
    // Qt's own names, found as its children.
    if (auto *action = box->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"))) {
        action->setText(name);
        action->setToolTip(name);
    }
    // Names every tool button directly in the box, so the box should hold no other.
    for (QToolButton *button : box->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        button->setAccessibleName(name);
        button->setToolTip(name);
    }
}

void PressButtonsOnEnter()
{
    // The static makes repeated calls harmless, as a second filter is never installed. The
    // QApplication must exist by the first call, because the constructor uses qApp.
    static ButtonsOnEnter *const filter = new ButtonsOnEnter;
    Q_UNUSED(filter);
}

}  // namespace telvoro
