#pragma once

// Shared by the window tests: a stand-in for the main window, a recorder
// that answers every message box and question, the fixture that makes both
// with a temporary folder for each test, file helpers and a real fault. The
// dialog opener's part is in dialogtestkit.h.

#include "core/applicationfolder.h"
#include "core/cp1251.h"
#include "gui/commandlabel.h"
#include "gui/messagebox.h"
#include "support/testfiles.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace telvoro {

namespace testkit {

// Records every box instead of showing it; onBox runs inside the box's call.
struct MessageRecorder
{
    QList<MessageBoxRecord> records;
    std::function<void(const MessageBoxRecord &)> onBox;
    // The questions asked, each answered with answer.
    QList<MessageBoxRecord> questions;
    bool answer = false;

    MessageRecorder()
    {
        SetMessageBoxHandler([this](const MessageBoxRecord &r) {
            records.append(r);
            if (onBox)
                onBox(r);
        });
        SetQuestionHandler([this](const MessageBoxRecord &r) {
            questions.append(r);
            return answer;
        });
    }
    ~MessageRecorder()
    {
        SetMessageBoxHandler({});
        SetQuestionHandler({});
    }

    QStringList titles() const
    {
        QStringList t;
        for (const auto &r : records)
            t << r.title;
        return t;
    }
};

// The main window as the dialogs see it: its two compose boxes.
struct MainStandIn
{
    QWidget window;
    QLineEdit *txtPhone;
    QLineEdit *txtName;

    MainStandIn()
        : txtPhone(new QLineEdit(&window))
        , txtName(new QLineEdit(&window))
    {
        window.setObjectName(QStringLiteral("Form1"));
        txtPhone->setObjectName(QStringLiteral("txtPhone"));
        txtName->setObjectName(QStringLiteral("txtName"));
        txtName->move(0, 30);
        window.resize(600, 480);
    }
};

// One window test's world: a temporary folder, the main-window stand-in and
// the box recorder. A suite derives from it beside QObject and calls
// setUpWindowFixture() from init() and tearDownWindowFixture() from cleanup().
class WindowFixture
{
protected:
    void setUpWindowFixture()
    {
        m_dir = new QTemporaryDir;
        m_main = new MainStandIn;
        m_boxes = new MessageRecorder;
        QVERIFY(m_dir->isValid());
    }

    void tearDownWindowFixture()
    {
        delete m_boxes;
        m_boxes = nullptr;
        delete m_main;
        m_main = nullptr;
        delete m_dir;
        m_dir = nullptr;
        // Windows closed by a test wait for their deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir *m_dir = nullptr;
    MainStandIn *m_main = nullptr;
    MessageRecorder *m_boxes = nullptr;
};

inline QByteArray cp1251(const QString &text)
{
    return Cp1251::encode(text).bytes;
}

inline void click(QWidget *form, const char *name)
{
    auto *label = form->findChild<CommandLabel *>(QLatin1String(name));
    QVERIFY2(label, name);
    QTest::mouseClick(label, Qt::LeftButton);
}

inline void type(QWidget *form, const char *name, const QString &text)
{
    auto *box = form->findChild<QLineEdit *>(QLatin1String(name));
    QVERIFY2(box, name);
    box->setText(text);
}

inline QString text(QWidget *form, const char *name)
{
    auto *box = form->findChild<QLineEdit *>(QLatin1String(name));
    return box ? box->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// The object names the focus visits with count presses of Tab, from where
// it is now.
inline QStringList tabOrder(int count)
{
    QStringList names;
    for (int i = 0; i < count && QApplication::focusWidget(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        names << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>"));
    }
    return names;
}

// Moves the focus to the named widget of the active window with Tab, as a
// user without a mouse does; false when Tab never gets there.
inline bool tabTo(const char *name)
{
    for (int i = 0; i < 20 && QApplication::focusWidget(); ++i) {
        if (QApplication::focusWidget()->objectName() == QLatin1String(name))
            return true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return false;
}

// Labels and frame captions whose text does not fit their rectangle.
inline QStringList clippedTexts(QWidget *root)
{
    QStringList clipped;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QFontMetrics fm(label->font());
        const QRect need = fm.boundingRect(label->text());
        if (fm.horizontalAdvance(label->text()) > label->contentsRect().width()
            || fm.height() > label->contentsRect().height() + 2 || need.height() > label->height() + 2)
            clipped << QStringLiteral("%1 (%2: needs %3x%4, has %5x%6)")
                           .arg(label->objectName(), label->text())
                           .arg(fm.horizontalAdvance(label->text()))
                           .arg(fm.height())
                           .arg(label->contentsRect().width())
                           .arg(label->contentsRect().height());
    }
    for (QGroupBox *frame : root->findChildren<QGroupBox *>()) {
        const QFontMetrics fm(frame->font());
        if (fm.horizontalAdvance(frame->title()) + 20 > frame->width())
            clipped << frame->objectName();
    }
    return clipped;
}

// Writes beyond the given size fail for real (EFBIG), as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
#ifdef Q_OS_UNIX
        std::signal(SIGXFSZ, SIG_IGN);
        m_active = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        if (m_active) {
            rlimit limit = m_old;
            limit.rlim_cur = rlim_t(bytes);
            m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
#else
        Q_UNUSED(bytes);
#endif
    }
    ~FileSizeLimit()
    {
#ifdef Q_OS_UNIX
        if (m_active)
            setrlimit(RLIMIT_FSIZE, &m_old);
#endif
    }
    bool active() const
    {
        return m_active;
    }

private:
    bool m_active = false;
#ifdef Q_OS_UNIX
    rlimit m_old{};
#endif
};

}  // namespace testkit

}  // namespace telvoro
