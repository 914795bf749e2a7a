#include "gui/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>

namespace telvoro {

namespace {

class AnnouncerAccessible : public QAccessibleWidget
{
public:
    explicit AnnouncerAccessible(Announcer *announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const Announcer *>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = false;
        return s;
    }
};

QAccessibleInterface *announcerAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(Announcer::staticMetaObject.className()) && object && object->isWidgetType())
        return new AnnouncerAccessible(static_cast<Announcer *>(object));
    return nullptr;
}

}  // namespace

Announcer::Announcer(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    // After QApplication exists, as every factory of ours: the one installed
    // last is asked first.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(announcerAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One pixel in the corner, drawn as nothing: a widget of no size is
    // not showing to the bridge.
    setGeometry(0, 0, 1, 1);
}

void Announce(QWidget *widget, const QString &text)
{
    if (!widget || text.isEmpty())
        return;
    // Coming up is what Orca speaks, with the name it reads then.
    auto *announcer = new Announcer(text, widget->window());
    announcer->show();
    QTimer::singleShot(60000, announcer, &QObject::deleteLater);
}

}  // namespace telvoro
