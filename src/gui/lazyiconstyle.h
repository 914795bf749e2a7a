#pragma once

#include <QProxyStyle>

namespace telvoro {

// The platform's style, drawn exactly as it is, except that the menu bar's
// overflow button reads its icon only when the icon is first used. A menu
// bar asks for that icon as it is made, and in Qt 6.4 the first picture read
// loads every image format plugin with the libraries they link (about 3 ms
// before the first frame), for a button that shows only when the bar is too
// narrow for its menus.
class LazyIconStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Over a new copy of the style the application uses now.
    LazyIconStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

}  // namespace telvoro
