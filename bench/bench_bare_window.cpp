// The floor for the program's start-up: a bare Qt Widgets window of the main
// window's size, printing "first-paint" after its first paint has reached the
// screen, as the program's test build does. Started by bench_startup.
// Built three times: bare; with a line of text and a text box, so that the
// fonts are loaded as in any window with text; and with the web engine's
// libraries loaded, as the program would be if it linked them.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class BareWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (m_painted)
            return;
        m_painted = true;
        QTimer::singleShot(0, this, [] {
            std::puts("first-paint");
            std::fflush(stdout);
        });
    }

private:
    bool m_painted = false;
};

int main(int argc, char *argv[])
{
#ifdef BARE_WITH_WEBENGINE
    // As the program starts: the web engine's libraries loaded and its
    // shared OpenGL contexts asked for, but no web view.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
#ifdef BARE_WITH_TEXT
    auto *label = new QLabel(QStringLiteral("Номер телефона"), &window);
    label->move(16, 16);
    auto *box = new QLineEdit(QStringLiteral("Ivan"), &window);
    box->setGeometry(16, 40, 200, 22);
#endif
    // The main window: 602 x 490 below a menu bar of about 18.
    window.setFixedSize(602, 508);
    window.show();
#ifdef BARE_WITH_TEXT
    // Idle as the program is measured: active, the caret blinking.
    window.activateWindow();
    box->setFocus();
#endif
    return app.exec();
}
