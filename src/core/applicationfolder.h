#pragma once

#include <QString>
#include <QStringList>

namespace telvoro {

// Where the data files live, and why.
struct DataFolderChoice
{
    QString folder;        // absolute, with '/' separators
    bool perUser = false;  // the per-user data folder rather than the executable's
    // Set when the per-user folder could not be created: folder still names
    // it, so that every later error names the folder the program meant to use.
    QString error;
};

// The data files stay beside the executable whenever that works: when its
// folder already holds one of them, or when the program can write there (a
// portable copy, a build folder) and no setup program installed it there.
// Otherwise, e.g. installed under /usr or by the Windows setup program, they
// go into the per-user folder, which is created here.
DataFolderChoice ChooseDataFolder(const QString &exeFolder, const QString &perUserFolder);

// The choice for this run, made once at the first call (a QCoreApplication
// must exist) from the executable's folder and QStandardPaths::AppDataLocation.
const DataFolderChoice &ApplicationDataFolder();

// The folder of the data files for this run: ApplicationDataFolder().folder.
QString ApplicationFolder();

// The data files' names, for the choice above; profile.tvo and abooks.tvo.
const QStringList &DataFileNames();

// The file that marks a folder as installed by the Windows setup program:
// its uninstaller, which it writes beside the executable.
QString InstalledMarkerName();

// folder joined with a data file's fixed name, e.g. "profile.tvo".
QString DataFilePath(const QString &folder, const QString &fileName);

}  // namespace telvoro
