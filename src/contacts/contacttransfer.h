#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace telvoro {

class ContactImportWindow;
struct ContactLoad;

// The steps of the contacts import and export that the menu starts; the
// opener keeps one of each at a time and presents the windows.
//
// The file dialogs run no loop of their own: open() shows one modal to the
// main window, and it reports through fileSelected. That signal comes from
// inside its accept(), before it hides: its handler is to be queued, so that
// the dialog is closed before a file is read or written and a box is shown
// (an Enter meant for the box's OK would otherwise accept the dialog again,
// inside the first accept, which goes on with a dialog the box's loop freed).
// Both delete themselves when closed.
QFileDialog *MakeImportFileDialog(QWidget *mainWindow);
QFileDialog *MakeExportFileDialog(QWidget *mainWindow);

// The import preview of what LoadContactFile (contactload.h, run off the
// window's thread) made of path, not shown yet; null when there is nothing
// to preview, after a box saying why.
ContactImportWindow *MakeImportWindow(const QString &folder, const QString &path, ContactLoad load);

// The book of folder written to path, vCard or CSV by the file's suffix; a
// box says how it went.
void ExportContacts(const QString &folder, const QString &path);

}  // namespace telvoro
