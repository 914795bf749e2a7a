#pragma once

#include <QString>

#include <functional>

class QAbstractItemModel;
class QAbstractItemView;
class QLabel;
class QLineEdit;
class QWidget;

namespace telvoro {

class CommandLabel;

// What every window of ours does with the keyboard, in one place, so that a
// new window gets it with one call per control.

// A table of a window: Tab and Shift+Tab go on to the next control (arrows
// move inside), and the current row's cells, each with its column's caption
// and in full, are the table's accessible description. line, when given,
// shows in full the current cell that the column cuts short (or the first
// such cell of the row), and nothing when the whole row fits. Called once
// the view has its model.
void SetUpTableKeys(QAbstractItemView *view, QLabel *line = nullptr);

// "Caption: text; Caption: text" of row, empty cells left out.
QString RowText(const QAbstractItemModel *model, int row);

// Enter and keypad Enter that reach window without a control taking them
// press command, unless the focus is in a multi-line box or an edited cell,
// or applies (when given) says no. A text box that does something with
// Enter keeps it: pass applies to leave it out.
void SetMainCommand(QWidget *window, CommandLabel *command, std::function<bool()> applies = {});

// Delete, without modifiers, on view runs command: the window's delete.
void SetDeleteKey(QWidget *view, std::function<void()> command);

// A search box's clear button, named "Очистить поиск" for screen readers
// (Qt's own has no name).
void EnableSearchClearButton(QLineEdit *box);

// Enter and keypad Enter press the focused push button in every window, as
// Space does (Qt presses it with Space only outside dialogs).
void PressButtonsOnEnter();

}  // namespace telvoro
