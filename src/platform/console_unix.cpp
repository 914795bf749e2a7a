/*
 * Reads and writes the standard streams through raw descriptors. PrepareStandardStreams has to run
 * first, before other files are opened: it fills closed descriptors and records them in g_closed,
 * which writeLine consults. Input is collected whole, up to a limit, and only then decoded as
 * UTF-8.
 */
#include "platform/console.h"

#include "platform/systemerror.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace telvoro {

namespace {

// The output streams the caller closed: nothing written there arrives.
bool g_closed[3] = {false, false, false};

bool writeLine(int fd, QStringView text, QString *error)
{
    // A reader that went away (| head) must not end us by a signal before
    // the exit code is given.
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    Q_UNUSED(ignored);
    // The descriptor may now lead to the null device, where a write would succeed and the loss go
    // unnoticed; the flag makes it fail.
    if (g_closed[fd]) {
        if (error)
            *error = fd == STDOUT_FILENO ? QStringLiteral("стандартный вывод закрыт")
                                         : QStringLiteral("стандартный вывод ошибок закрыт");
        return false;
    }
    QByteArray bytes = text.toUtf8();
    bytes.append('\n');
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error = n < 0 ? RussianSystemError(errno) : QStringLiteral("ничего не записано");
            return false;
        }
        // write() may take only part of the bytes, so the loop goes on with the rest.
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

void PrepareStandardStreams()
{
    // The order must be ascending: open() returns the lowest free number, and that is fd only once
    // those below it are taken.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            g_closed[fd] = true;
            // The lowest free descriptor, which is fd itself.
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            // If another number came back, it is closed again so that no stray descriptor is left.
            if (opened != fd && opened >= 0)
                ::close(opened);
        }
    }
}

StandardInput ReadStandardInput()
{
    StandardInput result;
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // No standard input at all (closed) reads as an empty text.
            if (errno == EBADF)
                break;
            result.error = QStringLiteral("Не удалось прочитать стандартный ввод: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return result;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        // Checked after each block, so an endless input stops at most one 16384-byte buffer past
        // the limit. Exactly kMaxInputBytes is still accepted.
        if (bytes.size() > kMaxInputBytes) {
            result.error = QStringLiteral("Текст на стандартном вводе длиннее 1 МБ; в сообщении не более 200 знаков");
            return result;
        }
    }
    // Decoding waits for the whole input, because a character of several bytes may be split
    // between two reads.
    const std::optional<QString> text = DecodeUtf8Input(bytes);
    if (!text) {
        result.error = QStringLiteral("Текст на стандартном вводе не в кодировке UTF-8");
        return result;
    }
    result.text = *text;
    return result;
}

bool StandardInputIsInteractive()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool WriteOutputLine(QStringView text, QString *error)
{
    return writeLine(STDOUT_FILENO, text, error);
}

bool WriteErrorLine(QStringView text)
{
    return writeLine(STDERR_FILENO, text, nullptr);
}

}  // namespace telvoro
