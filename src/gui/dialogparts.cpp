#include "gui/dialogparts.h"

#include "gui/commandlabel.h"
#include "gui/lineeditaccessible.h"
#include "gui/windowkeys.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace telvoro {

namespace {

const char DialogWindowProperty[] = "telvoroDialogWindow";

// A plain widget window is a "filler" to screen readers; ours are dialogs,
// announced by their titles when they come up.
QAccessibleInterface *dialogWindowAccessible(const QString &, QObject *object)
{
    // The factory is asked about other objects too; a null answer lets Qt go on to its other
    // sources of an interface.
    if (!object || !object->isWidgetType() || !object->property(DialogWindowProperty).toBool())
        return nullptr;
    auto *window = static_cast<QWidget *>(object);
    return window->isWindow() ? new QAccessibleWidget(window, QAccessible::Dialog) : nullptr;
}

}  // namespace

void SetUpDialogWindow(QWidget *window, const char *name, const QString &title, const QString &iconName, int widthTwips,
                       int heightTwips)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(dialogWindowAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    PressButtonsOnEnter();
    window->setProperty(DialogWindowProperty, true);
    window->setObjectName(QLatin1String(name));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/%1-16.png").arg(iconName), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(iconName), QSize(32, 32));
    window->setWindowIcon(icon);
    window->setFixedSize(Twips(widthTwips), Twips(heightTwips));
    ApplyFrameLook(window);
}

namespace {

// A dialog's frame is not known before it is shown: window's is the best
// guess of its title bar and borders.
QMargins FrameOf(const QWidget *window)
{
    if (!window)
        return {};
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

}  // namespace

QSize FitOnScreen(int widthTwips, int heightTwips, QWidget *over)
{
    const QScreen *screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {widthTwips, heightTwips};
    QMargins frame = FrameOf(over);
    // No frame known yet: a title bar and borders as most systems draw them.
    if (frame.isNull())
        frame = QMargins(8, 32, 8, 8);
    const QRect area = screen->availableGeometry().marginsRemoved(frame);
    // Whole pixels, so that the layout's twips give the same pixels.
    return {std::min(widthTwips, area.width() * 15), std::min(heightTwips, area.height() * 15)};
}

void CentreOver(QWidget *dialog, QWidget *window)
{
    QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    const QMargins frame = FrameOf(window);
    QRect rect = QRect(QPoint(0, 0), dialog->size()).marginsAdded(frame);
    if (window)
        rect.moveCenter(window->frameGeometry().center());
    else if (screen)
        rect.moveCenter(screen->availableGeometry().center());
    if (screen)
        rect = KeepOnScreen(rect, screen->availableGeometry());
    dialog->move(rect.topLeft());
}

QLabel *MakeCaption(const QString &text, const char *name, QRect geometry, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(font);
    SetTextColor(label, Colors::DarkBlue);
    // Measured after the font is set, since sizeHint() depends on it. The width only grows: 80
    // with a hint of 95 becomes 95, while a hint of 60 leaves it at 80.
    label->resize(qMax(label->width(), label->sizeHint().width()), label->height());
    return label;
}

QLineEdit *MakeTextBox(const char *name, QRect geometry, QWidget *parent, const QFont &font)
{
    InstallLineEditAccessible();
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setFont(font);
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

CommandLabel *MakeCommand(const QString &text, const char *name, QRect geometry, QWidget *parent,
                          const QColor &background)
{
    auto *label = new CommandLabel(text, background, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

QInputDialog *AskName(QWidget *window, const char *name, const QString &title, const QString &label,
                      const QString &start, QWidget *back, std::function<void(const QString &name)> accepted)
{
    auto *dialog = new QInputDialog(window);
    dialog->setObjectName(QLatin1String(name));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(start);
    dialog->setOkButtonText(QStringLiteral("Сохранить"));
    dialog->setCancelButtonText(QStringLiteral("Отмена"));
    dialog->setWindowModality(Qt::WindowModal);
    // Room for the title and a name of 30 characters (the dialog's layout
    // sizes it to its box).
    if (auto *box = dialog->findChild<QLineEdit *>())
        box->setMinimumWidth(Twips(4800));
    // Queued: the signal comes from inside the dialog's done(), and what the
    // name brings (a box saying it was refused) must not be shown from there.
    QObject::connect(
        dialog, &QInputDialog::textValueSelected, window,
        [accepted = std::move(accepted)](const QString &text) { accepted(text.trimmed()); }, Qt::QueuedConnection);
    QObject::connect(dialog, &QDialog::finished, window, [window, back = QPointer<QWidget>(back)] {
        window->activateWindow();
        if (back)
            back->setFocus(Qt::OtherFocusReason);
    });
    dialog->open();
    return dialog;
}

}  // namespace telvoro
