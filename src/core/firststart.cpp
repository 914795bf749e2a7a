/*
 * Words the two texts of a load that finds its data file missing: the notice before the file is
 * created, and the error if it then cannot be found.
 */
#include "core/firststart.h"

#include <QDir>

namespace telvoro {

QString FirstStartText(const QString &firstLine, const QString &folder)
{
    return firstLine
        + QStringLiteral("\r\nПрограмма создаст вышеуказанный файл по умолчанию в Вашу рабочую директорию."
                         "\r\nРабочая директория: ")
        + QDir::toNativeSeparators(folder);
}

QString VanishedAfterCreateError(const QString &path)
{
    return QStringLiteral("Файл «%1» не найден сразу после его создания.").arg(QDir::toNativeSeparators(path));
}

}  // namespace telvoro
