#pragma once

#include <QLabel>

namespace telvoro {

// A label used as a button. The mouse sees a label (a click acts, a click
// leaves the focus where it was); the keyboard reaches it with Tab, sees a
// dotted focus rectangle and presses it with Space or Enter; screen readers
// see a push button named by its text (or its tool tip for a picture).
class CommandLabel : public QLabel
{
    Q_OBJECT
public:
    // A caption in white on background, in the program's bold font, with
    // CommandPadding either side of it (the contents margins).
    CommandLabel(const QString &text, const QColor &background, QWidget *parent = nullptr);
    // Shows whatever is set on it (a picture), as a plain label does.
    explicit CommandLabel(QWidget *parent = nullptr);

    // Underlines letter (the first of the caption, either case) and makes
    // Alt with it press the label, in the Russian layout and in the English
    // one with the key in the same place, as the menus answer. A caption
    // set later keeps its key when it holds the letter.
    void setAccessKey(QChar letter);
    QChar accessKey() const { return m_accessKey; }
    // The text without its access-key marker.
    QString caption() const;
    // Sets the text, with the access key's marker where the letter is.
    void setCaption(const QString &text);

public slots:
    // Acts as a click does, if the label is enabled.
    void click();

signals:
    void clicked();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setUp();
    // The colours are set for every state at once (SetTextColor): a
    // disabled label gets greyed ones of its own, from its enabled ones.
    void greyDisabledColours();
    bool m_greying = false;

    bool m_pressed = false;
    QChar m_accessKey;
};

// Gives window's Esc key the action of its close command.
void CloseOnEscape(QWidget *window, CommandLabel *closeCommand);

}  // namespace telvoro
