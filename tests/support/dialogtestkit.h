#pragma once

// Shared by the dialog window tests that go through the dialog opener: the
// window test kit (windowtestkit.h) with the opener made for each test.

#include "app/dialogs.h"
#include "support/windowtestkit.h"

namespace telvoro {

namespace testkit {

// One dialog test's world: the window fixture's, the data file's path in
// the folder and the dialog opener, whose pick lands in the stand-in's
// txtPhone as the main window routes it.
// A suite derives from it beside QObject and calls setUpFixture() from
// init() and tearDownFixture() from cleanup().
class DialogFixture : public WindowFixture
{
protected:
    void setUpFixture(const QString &fileName)
    {
        setUpWindowFixture();
        m_fileName = fileName;
        openDialogsIn(m_dir->path());
    }

    // A new opener whose windows use folder (one that does not exist, say).
    void openDialogsIn(const QString &folder)
    {
        delete m_dialogs;
        m_file = DataFilePath(folder, m_fileName);
        m_dialogs = new Dialogs(&m_main->window, folder);
        QObject::connect(m_dialogs, &Dialogs::phonePicked, m_main->txtPhone, &QLineEdit::setText);
    }

    void tearDownFixture()
    {
        delete m_dialogs;
        m_dialogs = nullptr;
        tearDownWindowFixture();
    }

    Dialogs *m_dialogs = nullptr;
    QString m_file;

private:
    QString m_fileName;
};

}  // namespace testkit

}  // namespace telvoro
