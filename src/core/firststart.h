#pragma once

#include <QDir>
#include <QString>

#include <functional>

// A data file that is missing at a load is announced once and then created
// with its default content. The load shows no window: the caller's callback
// shows the notice (information icon, OK) and returns when it is closed.
using NoticeCallback = std::function<void(const QString &title, const QString &text)>;

inline const QString FirstStartTitle = QStringLiteral("Первая загрузка Telvoro");

// The notice's last line: the folder the file is created in, which is not
// always the executable's (see ApplicationFolder()).
inline QString FirstStartFolderLine(const QString &folder)
{
    return QStringLiteral("Рабочая директория: ") + QDir::toNativeSeparators(folder);
}
