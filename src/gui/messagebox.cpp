#include "gui/messagebox.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

namespace {
MessageBoxHandler &handler()
{
    static MessageBoxHandler h;
    return h;
}

int g_openBoxes = 0;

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
    box->exec();
    delete box.data();
}
