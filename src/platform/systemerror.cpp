/*
 * Turns system failure reasons into Russian through a table chosen per platform, searched by code
 * or by the text Qt makes of each code. Both searches take the first match and otherwise fall back
 * on the system's wording. Outside Windows, the refusal text for an unwritable file goes through
 * the code search too, fed by a new access check.
 */
#include "platform/systemerror.h"

#include <QtGlobal>

#include <array>
#include <cerrno>
#include <utility>

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace telvoro {

namespace {

struct Known
{
    int code;
    // A null-terminated literal, so fromUtf16 needs no length.
    const char16_t *russian;
};

// Qt words a failed call's reason as qt_error_string() of the code: the same
// text is found again by comparing with that of each known code, whatever the
// system's language.
#ifdef Q_OS_WIN
constexpr std::array kKnown{
    Known{ERROR_DISK_FULL, u"на диске нет свободного места"},
    Known{ERROR_HANDLE_DISK_FULL, u"на диске нет свободного места"},
    Known{ERROR_WRITE_PROTECT, u"диск защищён от записи"},
    Known{ERROR_ACCESS_DENIED, u"нет доступа"},
    Known{ERROR_SHARING_VIOLATION, u"файл занят другой программой"},
    Known{ERROR_LOCK_VIOLATION, u"файл занят другой программой"},
    Known{ERROR_FILE_NOT_FOUND, u"файл не найден"},
    Known{ERROR_PATH_NOT_FOUND, u"папка не найдена"},
    Known{ERROR_FILE_TOO_LARGE, u"файл слишком велик"},
    Known{ERROR_CRC, u"ошибка ввода-вывода"},
    Known{ERROR_IO_DEVICE, u"ошибка ввода-вывода"},
};
#else
constexpr std::array kKnown{
    Known{ENOSPC, u"на диске нет свободного места"},
    Known{EDQUOT, u"превышена дисковая квота"},
    Known{EROFS, u"файловая система доступна только для чтения"},
    Known{EACCES, u"нет доступа"},
    Known{EPERM, u"операция не разрешена"},
    Known{ENOENT, u"файл или папка не найдены"},
    Known{EFBIG, u"файл слишком велик"},
    Known{EIO, u"ошибка ввода-вывода"},
};
#endif

}  // namespace

QString RussianSystemError(int code)
{
    for (const Known &known : kKnown) {
        if (known.code == code)
            return QString::fromUtf16(known.russian);
    }
    return qt_error_string(code);
}

QString RussianSystemError(const QString &systemText)
{
    // Trimmed for the comparison only; an unmatched reason goes back with its whitespace intact.
    const QString text = systemText.trimmed();
    if (text.isEmpty())
        return systemText;
    for (const Known &known : kKnown) {
        // With English messages, "No such file or directory" equals the text made for ENOENT and
        // yields that row's Russian words.
        if (qt_error_string(known.code) == text)
            return QString::fromUtf16(known.russian);
    }
    return systemText;
}

QString RussianWriteRefusal(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return QStringLiteral("файл доступен только для чтения");
#else
    // Asks the system again to obtain an errno: a read-only mount gives EROFS, missing permission
    // EACCES.
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return RussianSystemError(errno);
    // The check found the path writable, so there is no error code to translate.
    return QStringLiteral("нет доступа");
#endif
}

}  // namespace telvoro
