#include "gui/messagebox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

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

int g_openBoxes = 0;

// QMessageBox wraps a text wider than half the screen (at most 500 px) into
// more lines than it has; the label gets the width of its longest line, as
// far as the screen allows, so that each line stays one line.
void fitLongestLine(QMessageBox *box, QWidget *parent)
{
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return;
    label->ensurePolished();
    const QFontMetrics metrics = label->fontMetrics();
    int widest = 0;
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const QMargins margins = label->contentsMargins();
    const int needed = widest + margins.left() + margins.right() + 2 * label->margin() + 2;
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // The icon, the box's margins and the window frame take the rest.
    const int limit = screen ? screen->availableGeometry().width() - 160 : needed;
    label->setMinimumWidth(qMin(needed, limit));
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

QString MessageLines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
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
    // On the heap and watched: the parent may be destroyed while the box is
    // up (the program ending under it), and it takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(qtIcon, title, shown, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    fitLongestLine(box, parent);
    box->exec();
    delete box.data();
}

bool AskQuestion(QWidget *parent, const QString &title, const QString &text)
{
    const OpenBox open;
    if (questionHandler())
        return questionHandler()(MessageBoxRecord{MessageIcon::Warning, title, text});
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, title, shown, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    QPushButton *yes = box->addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton *no = box->addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    fitLongestLine(box, parent);
    box->exec();
    const bool answer = box && box->clickedButton() == yes;
    delete box.data();
    return answer;
}

}  // namespace telvoro
