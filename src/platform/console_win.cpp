/*
 * Reads and writes the standard streams through Win32 handles, choosing the route by what stands
 * behind the handle. A console exchanges UTF-16 characters directly, while a pipe or file carries
 * bytes that are written as UTF-8 and decoded on reading. ReadStandardInput returns the console's
 * text as it is; other input is tried as UTF-8 and then in a code page.
 */
#include "platform/console.h"

#include "platform/systemerror.h"

#include <windows.h>

namespace telvoro {

namespace {

// GetConsoleMode succeeds only for console handles, so its failure marks a pipe, a file or another
// device; the mode itself is not used.
bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool writeLine(DWORD which, QStringView text, QString *error)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        if (error)
            *error = which == STD_OUTPUT_HANDLE ? QStringLiteral("стандартный вывод закрыт")
                                                : QStringLiteral("стандартный вывод ошибок закрыт");
        return false;
    }
    if (isConsole(handle)) {
        // Characters, whatever the console's code page.
        const QString line = text.toString() + QStringLiteral("\r\n");
        DWORD written = 0;
        // Lengths here are UTF-16 units, not bytes. The line goes out in one call, and a partial
        // write is reported as a failure, not continued.
        if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t *>(line.utf16()), DWORD(line.size()), &written,
                           nullptr)
            || written != DWORD(line.size())) {
            if (error)
                *error = RussianSystemError(int(GetLastError()));
            return false;
        }
        return true;
    }
    QByteArray bytes = text.toUtf8();
    bytes.append("\r\n");
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        // Zero bytes written counts as a failure too; otherwise left would not shrink and the loop
        // might never end.
        if (!WriteFile(handle, p, DWORD(left), &written, nullptr) || written == 0) {
            if (error)
                *error = RussianSystemError(int(GetLastError()));
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

// Returns nothing when the bytes are not valid in codePage. The callers' size limit keeps the
// length well within the int the system call takes.
std::optional<QString> decodeCodePage(const QByteArray &bytes, UINT codePage)
{
    // MultiByteToWideChar treats a length of zero as an error, so empty input is answered before
    // it.
    if (bytes.isEmpty())
        return QString();
    // The first call only measures: with no output buffer it returns the number of UTF-16 units
    // needed. The second fills a string of just that size, with the same flags so that the two
    // agree.
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    QString text(n, Qt::Uninitialized);
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()),
                        reinterpret_cast<wchar_t *>(text.data()), n);
    return text;
}

const QString kTooLong = QStringLiteral("Текст на стандартном вводе длиннее 1 МБ; в сообщении не более 200 знаков");

StandardInput readConsole(HANDLE handle)
{
    StandardInput result;
    QString text;
    wchar_t buffer[4096];
    for (;;) {
        DWORD read = 0;
        // A failed read ends the input like an empty one: the text gathered so far is returned
        // without an error.
        if (!ReadConsoleW(handle, buffer, DWORD(std::size(buffer)), &read, nullptr) || read == 0)
            break;
        const QString chunk = QString::fromWCharArray(buffer, int(read));
        // Ctrl+Z, then Enter: the end of the text, as for the system's own tools.
        const qsizetype end = chunk.indexOf(QChar(0x1A));
        if (end >= 0) {
            text += chunk.left(end);
            break;
        }
        text += chunk;
        // The limit is applied to UTF-16 units here, while the pipe and file branch applies it to
        // bytes.
        if (text.size() > kMaxInputBytes) {
            result.error = kTooLong;
            return result;
        }
    }
    result.text = text;
    return result;
}

}  // namespace

void PrepareStandardStreams()
{
    // Handles are not reused as descriptors are: nothing to do.
}

StandardInput ReadStandardInput()
{
    StandardInput result;
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return result;  // no standard input: an empty text
    if (isConsole(handle))
        return readConsole(handle);

    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(handle, buffer, DWORD(sizeof buffer), &read, nullptr)) {
            const DWORD error = GetLastError();
            // When the writing end of a pipe closes, ReadFile fails instead of returning zero
            // bytes. That is the normal end of piped input, so what was read is kept.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
                break;  // the writer closed its end
            result.error = QStringLiteral("Не удалось прочитать стандартный ввод (код ошибки %1)").arg(error);
            return result;
        }
        if (read == 0)
            break;
        bytes.append(buffer, qsizetype(read));
        if (bytes.size() > kMaxInputBytes) {
            result.error = kTooLong;
            return result;
        }
    }
    // UTF-8 has to come first: its strict rules reject most other text, while a single-byte code
    // page would accept nearly any bytes and garble UTF-8. The bytes CF F0, "Пр" in code page
    // 1251, fail here because F0 cannot follow CF, and go on to the code page.
    if (std::optional<QString> text = DecodeUtf8Input(bytes)) {
        result.text = *text;
        return result;
    }
    // Not UTF-8: what cmd's echo or a program of the console writes.
    const UINT consoleCodePage = GetConsoleCP();
    const UINT codePage = consoleCodePage != 0 ? consoleCodePage : GetACP();
    if (std::optional<QString> text = decodeCodePage(bytes, codePage)) {
        result.text = *text;
        return result;
    }
    // Reached only when both decodings fail; the message names the code page that was tried.
    result.error =
        QStringLiteral("Текст на стандартном вводе не в кодировке UTF-8 и не в кодовой странице %1").arg(codePage);
    return result;
}

bool StandardInputIsInteractive()
{
    return isConsole(GetStdHandle(STD_INPUT_HANDLE));
}

bool WriteOutputLine(QStringView text, QString *error)
{
    return writeLine(STD_OUTPUT_HANDLE, text, error);
}

bool WriteErrorLine(QStringView text)
{
    return writeLine(STD_ERROR_HANDLE, text, nullptr);
}

}  // namespace telvoro
