#pragma once

#include <QLabel>

// A label used as a button: acts on a mouse click, takes no keyboard focus.
class CommandLabel : public QLabel
{
    Q_OBJECT
public:
    CommandLabel(const QString &text, const QColor &background, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
