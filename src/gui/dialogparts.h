#pragma once

#include "gui/look.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QInputDialog;
class QLabel;
class QLineEdit;
class QWidget;

namespace telvoro {

class CommandLabel;

// The make-up the dialog windows share.

// A modeless tool window without an owner: no taskbar button, only the
// close box in its title bar, a fixed client area, and its own icon from
// ":/icons/<iconName>.png" (32 px) and "<iconName>-16.png". It stays up while
// the main window is hidden in the tray, and is destroyed when it closes.
void SetUpDialogWindow(QWidget *window, const char *name, const QString &title, const QString &iconName, int widthTwips,
                       int heightTwips);

// The size, in twips, of a fixed-size window designed widthTwips by
// heightTwips on the screen of over (the primary screen for null): the
// design's, or less, down to the screen's available area without the
// window's frame, where that area is smaller (a 640x480 screen).
QSize FitOnScreen(int widthTwips, int heightTwips, QWidget *over);

// Centred over window (the dialogs have no owner, so the window system
// cannot do it), kept on that window's screen; null window: on the primary
// screen's centre.
void CentreOver(QWidget *dialog, QWidget *window);

// A dark-blue field caption. It grows to its text where the installed sans
// is a little wider than the one the layout was made for.
QLabel *MakeCaption(const QString &text, const char *name, QRect geometry, const QFont &font, QWidget *parent);

// A single-line box without a length limit (QLineEdit cuts at 32,767
// characters unless told otherwise).
QLineEdit *MakeTextBox(const char *name, QRect geometry, QWidget *parent, const QFont &font = UiFont());

CommandLabel *MakeCommand(const QString &text, const char *name, QRect geometry, QWidget *parent,
                          const QColor &background = Colors::DarkGrey);

// Asks for a name in a box shown window-modal over window with open(), and
// deleted when it closes: label over the line, start in it, "Сохранить" and
// "Отмена"; Enter accepts. accepted gets the name without the spaces around
// it. When the box goes, either way, window is activated again and back gets
// the focus: the window manager may hand the activation to another window.
QInputDialog *AskName(QWidget *window, const char *name, const QString &title, const QString &label,
                      const QString &start, QWidget *back, std::function<void(const QString &name)> accepted);

}  // namespace telvoro
