#include "core/firststart.h"

#include <QDir>

QString FirstStartText(const QString &firstLine)
{
    return firstLine
        + QStringLiteral("\r\nПрограмма создаст вышеуказанный файл по умолчанию в Вашу рабочую директорию.");
}

QString VanishedAfterCreateError(const QString &path)
{
    return QStringLiteral("Файл «%1» не найден сразу после его создания.").arg(QDir::toNativeSeparators(path));
}
