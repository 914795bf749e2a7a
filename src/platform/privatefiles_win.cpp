#include "platform/privatefiles.h"

#include <QDir>

namespace telvoro {

// Windows: a new file or folder takes the ACL its folder passes on, which
// for %APPDATA% grants the user, the system and the administrators alone.
// Mode bits say nothing there.

bool MakeFilePrivate(QFileDevice &, QString &)
{
    return true;
}

bool CreatePrivateFile(const QString &, QString *)
{
    return true;
}

bool CreatePrivateFolder(const QString &folder)
{
    return QDir().mkpath(folder);
}

bool ReadableByOthers(const QString &)
{
    return false;
}

}  // namespace telvoro
