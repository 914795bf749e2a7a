/*
 * Wraps the application's style so that one standard icon is fetched only when something needs its
 * picture, size or nullness. For that icon standardIcon() returns a QIcon whose engine holds a
 * function; the first call that needs the real icon runs it and keeps the result. Other requests
 * go straight to the base style.
 */
#include "gui/lazyiconstyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace telvoro {

namespace {

// An icon read on its first use.
class LazyIconEngine : public QIconEngine
{
public:
    explicit LazyIconEngine(std::function<QIcon()> read)
        : m_read(std::move(read))
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }

    // Only the real icon can tell, so this question forces the read as well.
    bool isNull() override { return icon().isNull(); }

    QString key() const override { return QStringLiteral("telvoro-lazy"); }

    QIconEngine *clone() const override
    {
        // An icon already read goes along with the copy; otherwise each copy reads for itself
        // later.
        auto *copy = new LazyIconEngine(m_read);
        copy->m_icon = m_icon;
        return copy;
    }

private:
    const QIcon &icon()
    {
        // The optional records that the read took place, so even a null icon is fetched only once.
        if (!m_icon)
            m_icon = m_read();
        return *m_icon;
    }

    std::function<QIcon()> m_read;
    std::optional<QIcon> m_icon;
};

}  // namespace

// The style is passed by name because QProxyStyle takes ownership of a style object given to it.
LazyIconStyle::LazyIconStyle()
    : QProxyStyle(QApplication::style()->name())
{}

QIcon LazyIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    // An option is only good during the call and cannot be kept for later, so such requests are
    // answered at once.
    if (standardIcon != SP_ToolBarHorizontalExtensionButton || option)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The button may be gone, or this style replaced, when the icon is read.
    QPointer<QWidget> button(const_cast<QWidget *>(widget));
    QPointer<QStyle> base(baseStyle());
    return QIcon(new LazyIconEngine([button, base, standardIcon] {
        return base ? base->standardIcon(standardIcon, nullptr, button.data()) : QIcon();
    }));
}

}  // namespace telvoro
