/*
 * Turns F10 and Alt with a letter key into menu bar actions before the focused widget sees them. A
 * filter on the application takes the key press, finds the access letter in each top-level caption
 * and compares the Latin key in that letter's place with the key pressed. A match opens the menu
 * or triggers the entry, and the key goes no further.
 */
#include "gui/menukeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace telvoro {

namespace {

// ЙЦУКЕН over QWERTY, row by row.
constexpr char16_t kRussian[] = u"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ";
constexpr Qt::Key kLatin[] = {
    Qt::Key_Q,     Qt::Key_W,     Qt::Key_E, Qt::Key_R,         Qt::Key_T,           Qt::Key_Y,
    Qt::Key_U,     Qt::Key_I,     Qt::Key_O, Qt::Key_P,         Qt::Key_BracketLeft, Qt::Key_BracketRight,
    Qt::Key_A,     Qt::Key_S,     Qt::Key_D, Qt::Key_F,         Qt::Key_G,           Qt::Key_H,
    Qt::Key_J,     Qt::Key_K,     Qt::Key_L, Qt::Key_Semicolon, Qt::Key_Apostrophe,  Qt::Key_Z,
    Qt::Key_X,     Qt::Key_C,     Qt::Key_V, Qt::Key_B,         Qt::Key_N,           Qt::Key_M,
    Qt::Key_Comma, Qt::Key_Period};
// The string literal ends in a null, hence the 1; with equal lengths one index serves both tables.
static_assert(std::size(kRussian) - 1 == std::size(kLatin));

// A doubled ampersand is a literal one and is skipped as a pair: in "&&&Б" the first two go and Б
// is returned. A caption without an access letter gives a null QChar.
QChar accessLetter(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&')) {
            if (caption.at(i + 1) != QLatin1Char('&'))
                return caption.at(i + 1);
            ++i;
        }
    }
    return {};
}

class MenuKeys : public QObject
{
public:
    explicit MenuKeys(QMenuBar *bar)
        : QObject(bar)
        , m_bar(bar)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !m_bar)
            return false;
        // Compared, not cast: the filter sees every object's events, the web
        // view's inner items too.
        QWidget *focus = QApplication::focusWidget();
        // Qt may offer one press to the window and to parent widgets too; acting only on the focus
        // widget's turn keeps it to one action. Other windows and open popups keep their keys.
        if (!focus || watched != focus || focus->window() != m_bar->window() || QApplication::activePopupWidget())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_F10 && mods == Qt::NoModifier) {
            for (QAction *action : m_bar->actions()) {
                if (action->isVisible() && action->menu()) {
                    m_bar->setActiveAction(action);
                    return true;
                }
            }
            return false;
        }
        // Exactly Alt: with Ctrl or Shift held as well, the key passes on.
        if (mods != Qt::AltModifier)
            return false;
        for (QAction *action : m_bar->actions()) {
            if (!action->isVisible() || !action->isEnabled())
                continue;
            const QChar letter = accessLetter(action->text());
            if (letter.isNull() || SamePlaceLatinKey(letter) != key->key())
                continue;
            if (action->menu())
                m_bar->setActiveAction(action);
            else
                action->trigger();
            return true;
        }
        return false;
    }

private:
    QPointer<QMenuBar> m_bar;
};

}  // namespace

Qt::Key SamePlaceLatinKey(QChar letter)
{
    const char16_t upper = letter.toUpper().unicode();
    for (size_t i = 0; i < std::size(kLatin); ++i) {
        if (kRussian[i] == upper)
            return kLatin[i];
    }
    return Qt::Key_unknown;
}

void AddLayoutFreeMenuKeys(QMenuBar *bar)
{
    // The bar owns the filter, so both go together.
    new MenuKeys(bar);
}

}  // namespace telvoro
