#include "gui/messagebox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace telvoro {

namespace {
MessageBoxHandler &handler()
{
    static MessageBoxHandler h;
    return h;
}

QuestionHandler &questionHandler()
{
    static QuestionHandler h;
    return h;
}

ChoiceHandler &choiceHandler()
{
    static ChoiceHandler h;
    return h;
}

int g_openBoxes = 0;

// QMessageBox wraps a text wider than half the screen (at most 500 px) into
// more lines than it has, and cuts a word wider than the box (a long path) at
// its edge. The text is broken here to what the screen allows, at spaces or
// path separators, and the label gets the width of its longest line.
// The control that has the focus while a box is up and gets it back after,
// in its own window: without this the window manager's choice (the main
// window, then the information panel) took it once the box closed.
class FocusReturn
{
public:
    FocusReturn()
        : m_focus(QApplication::focusWidget())
    {}
    ~FocusReturn()
    {
        if (!m_focus || !m_focus->isVisible() || !m_focus->isEnabled())
            return;
        m_focus->setFocus(Qt::OtherFocusReason);
        // Once the box's window is gone: the window manager may by then
        // have handed the activation to another window (the main one).
        QTimer::singleShot(0, m_focus, [focus = m_focus] {
            if (!focus || !focus->isVisible() || QApplication::activeModalWidget())
                return;
            if (!focus->window()->isActiveWindow())
                focus->window()->activateWindow();
            focus->setFocus(Qt::OtherFocusReason);
        });
    }
    // A box without a parent belongs to the window the user is in.
    QWidget *parentFor(QWidget *parent) const
    {
        if (parent)
            return parent->window();
        if (QWidget *active = QApplication::activeWindow())
            return active;
        return m_focus ? m_focus->window() : nullptr;
    }

private:
    QPointer<QWidget> m_focus;
};

void fitToScreen(QMessageBox *box, QWidget *parent)
{
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return;
    label->ensurePolished();
    const QFontMetrics metrics = label->fontMetrics();
    const QMargins margins = label->contentsMargins();
    const int padding = margins.left() + margins.right() + 2 * label->margin() + 2;
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // The widest box QMessageBox makes: the screen's width on a small
    // screen, else 480 pixels less, and 1000 at most. The icon, the box's
    // margins and the window frame take 160 of it.
    const int screenWidth = screen ? screen->availableGeometry().width() : 1000;
    const int boxLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
    const int limit = std::max(boxLimit - 160, 100);
    QStringList lines = WrapToWidth(label->text(), metrics, limit - padding).split(QLatin1Char('\n'));
    // As many lines as the screen's height leaves room for beside the title
    // bar and the button; the rest is left out, and an ellipsis says so.
    const int height = screen ? screen->availableGeometry().height() - 140 : 10000;
    const qsizetype maxLines = std::max<qsizetype>(height / std::max(metrics.lineSpacing(), 1), 2);
    if (lines.size() > maxLines) {
        lines.resize(maxLines - 1);
        lines << QStringLiteral("…");
    }
    box->setText(lines.join(QLatin1Char('\n')));
    int widest = 0;
    for (const QString &line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    label->setMinimumWidth(qMin(widest + padding, limit));
}

struct OpenBox
{
    OpenBox() { ++g_openBoxes; }
    ~OpenBox() { --g_openBoxes; }
};
}  // namespace

void SetMessageBoxHandler(MessageBoxHandler h)
{
    handler() = std::move(h);
}

void SetQuestionHandler(QuestionHandler h)
{
    questionHandler() = std::move(h);
}

void SetChoiceHandler(ChoiceHandler h)
{
    choiceHandler() = std::move(h);
}

QString MessageLines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

QString WrapToWidth(const QString &text, const QFontMetrics &metrics, int width)
{
    const auto breaksAfter = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('/') || c == QLatin1Char('\\');
    };
    QStringList out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString rest = line;
        while (rest.size() > 1 && metrics.horizontalAdvance(rest) > width) {
            // The longest start that fits (one letter at least), then back
            // to its last space or separator if it has one.
            qsizetype fits = 1, over = rest.size();  // fits fits, over does not
            while (over - fits > 1) {
                const qsizetype mid = fits + (over - fits) / 2;
                (metrics.horizontalAdvance(rest.left(mid)) <= width ? fits : over) = mid;
            }
            qsizetype cut = fits;
            while (cut > 0 && !breaksAfter(rest.at(cut - 1)))
                --cut;
            if (cut == 0)
                cut = fits;
            QString head = rest.left(cut);
            while (head.endsWith(QLatin1Char(' ')) && head.size() > 1)
                head.chop(1);
            out << head;
            rest = rest.mid(cut);
        }
        out << rest;
    }
    return out.join(QLatin1Char('\n'));
}

bool IsMessageBoxOpen()
{
    return g_openBoxes > 0;
}

void ShowMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text)
{
    const OpenBox open;
    if (handler()) {
        handler()(MessageBoxRecord{icon, title, text});
        return;
    }
    QMessageBox::Icon qtIcon = QMessageBox::Information;
    switch (icon) {
    case MessageIcon::Information:
        qtIcon = QMessageBox::Information;
        break;
    case MessageIcon::Warning:
        qtIcon = QMessageBox::Warning;
        break;
    case MessageIcon::Critical:
        qtIcon = QMessageBox::Critical;
        break;
    }
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const FocusReturn focus;
    parent = focus.parentFor(parent);
    // On the heap and watched: the parent may be destroyed while the box is
    // up (the program ending under it), and it takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(qtIcon, title, shown, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    fitToScreen(box, parent);
    box->exec();
    delete box.data();
}

const QString ResendAfterUnknownTitle = QStringLiteral("Повторная отправка");
const QString ResendAfterUnknownQuestion = QStringLiteral(
    "Предыдущее сообщение этому адресату, возможно, дошло. Отправить ещё раз?");

bool AskResendAfterUnknown(QWidget *parent)
{
    return AskQuestion(parent, ResendAfterUnknownTitle, ResendAfterUnknownQuestion);
}

bool AskQuestion(QWidget *parent, const QString &title, const QString &text)
{
    const OpenBox open;
    if (questionHandler())
        return questionHandler()(MessageBoxRecord{MessageIcon::Warning, title, text});
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const FocusReturn focus;
    parent = focus.parentFor(parent);
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, title, shown, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    QPushButton *yes = box->addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton *no = box->addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    fitToScreen(box, parent);
    box->exec();
    const bool answer = box && box->clickedButton() == yes;
    delete box.data();
    return answer;
}

int AskChoice(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons, int defaultButton,
              int escapeButton)
{
    const OpenBox open;
    if (choiceHandler())
        return choiceHandler()(MessageBoxRecord{MessageIcon::Warning, title, text}, buttons);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, title, shown, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    QList<QPushButton *> pushButtons;
    for (const QString &caption : buttons)
        pushButtons.append(box->addButton(caption, QMessageBox::ActionRole));
    if (defaultButton >= 0 && defaultButton < pushButtons.size())
        box->setDefaultButton(pushButtons.at(defaultButton));
    if (escapeButton >= 0 && escapeButton < pushButtons.size())
        box->setEscapeButton(pushButtons.at(escapeButton));
    fitToScreen(box, parent);
    box->exec();
    int answer = escapeButton;
    if (box) {
        const qsizetype pressed = pushButtons.indexOf(static_cast<QPushButton *>(box->clickedButton()));
        if (pressed >= 0)
            answer = int(pressed);
    }
    delete box.data();
    return answer;
}

}  // namespace telvoro
