// Prints the data folder that ChooseDataFolder() picks for an executable's
// folder and a per-user folder, so that the choice can be made inside a
// private mount namespace where those folders are read-only.

#include "core/applicationfolder.h"

#include <cstdio>

using namespace telvoro;

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: telvoro-folderchoice <executable's folder> <per-user folder>\n", stderr);
        return 2;
    }
    const DataFolderChoice choice = ChooseDataFolder(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    std::printf("folder: %s\nper-user: %d\nerror: %s\n", choice.folder.toUtf8().constData(), int(choice.perUser),
                choice.error.toUtf8().constData());
    return 0;
}
