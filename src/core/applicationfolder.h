#pragma once

#include <QString>

// The folder of the running executable, whatever the current directory is:
// the data files live beside the program.
QString ApplicationFolder();

// folder joined with a data file's fixed name, e.g. "profile.tvo".
QString DataFilePath(const QString &folder, const QString &fileName);
