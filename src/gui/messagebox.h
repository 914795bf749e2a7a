#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFontMetrics;

class QWidget;

namespace telvoro {

// Every message box of the program goes through here, so that tests can read
// and answer them without a real modal loop.
enum class MessageIcon { Information, Warning, Critical };

struct MessageBoxRecord
{
    MessageIcon icon;
    QString title;
    QString text;  // lines joined by CR LF, as the program's texts are given
};

// Shows a modal box with a single OK button and returns when it is closed.
void ShowMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text);

// Asks a question with the buttons Да and Нет (Нет the default, Esc too);
// true for Да.
bool AskQuestion(QWidget *parent, const QString &title, const QString &text);

// Asked before a message goes again to a number whose last attempt with the
// same text has an unknown outcome (the gateway may have taken it): Да/Нет,
// Нет the default. Every window that sends again asks with it.
extern const QString ResendAfterUnknownTitle;
extern const QString ResendAfterUnknownQuestion;
bool AskResendAfterUnknown(QWidget *parent);

// Asks a question with the buttons given (captions in their order); the
// default one is pressed by Enter, escape by Esc and the close box. Returns
// the index of the button pressed (escape when the box went away unanswered).
int AskChoice(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons, int defaultButton,
              int escapeButton);

// Whether a box is up at the moment: the handler that showed it is still on
// the stack, waiting for it to close.
bool IsMessageBoxOpen();

// Joins lines with CR LF.
QString MessageLines(const QStringList &lines);

// text (lines joined by LF) broken into lines no wider than width: at spaces
// where it can, else after a path separator, else between any two letters,
// so that a long path is never cut at a box's edge. Lines that fit stay.
QString WrapToWidth(const QString &text, const QFontMetrics &metrics, int width);

// Tests install a handler that takes the place of the real box; it runs where
// the box would have been shown. An empty handler restores the real box.
using MessageBoxHandler = std::function<void(const MessageBoxRecord &)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
// The same for questions: the handler gives the answer (icon is Warning).
using QuestionHandler = std::function<bool(const MessageBoxRecord &)>;
void SetQuestionHandler(QuestionHandler handler);
// The same for AskChoice: the handler gives the index of the button pressed.
using ChoiceHandler = std::function<int(const MessageBoxRecord &, const QStringList &buttons)>;
void SetChoiceHandler(ChoiceHandler handler);

}  // namespace telvoro
