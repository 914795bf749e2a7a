#pragma once

// Keys as a user's keyboard gives them, through the operating system's own
// input path, so that one test body drives the real windows on both systems:
// XTEST under X11 (x11tools.h: xdotool, to the active window, under the
// window manager of tray-test.sh), SendInput on Windows (virtual keys with
// their scan codes, which the system turns into the window messages a
// keyboard's keys make; under Wine too). Never QTest's synthetic Qt events.
//
// A key is named as xdotool names it ("Return", "KP_Enter", "Tab", "Down",
// "Delete", "Escape", "space", "F10", a letter or a digit), with its
// modifiers before it, joined by '+' ("alt+f", "shift+Tab", "ctrl+a");
// "Cyrillic_o" and the like name a letter of the Russian layout.

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>

#ifdef Q_OS_WIN
#include "support/wine.h"

#include <QHash>

#include <iterator>
#include <string>

#include <windows.h>
#else
#include "x11tools.h"
#endif

namespace telvoro {

namespace realkeys {

#ifdef Q_OS_WIN

// Waits until the window has the keyboard, before keys are sent to it (as
// x11::waitForFocus, which says why no QTest wait will do).
inline bool waitForFocus(QWidget *window, int ms = 10000)
{
    return window && QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, ms);
}

namespace detail {

struct VirtualKey
{
    WORD vk = 0;
    bool extended = false;  // the keys beside the main block: arrows, Delete, the keypad's Enter
    bool shift = false;     // a character that the layout types with Shift
};

// The letters of the Russian layout by the names X gives them.
inline QChar CyrillicLetter(const QString &name)
{
    static const QHash<QString, char16_t> letters{
        {QStringLiteral("a"), u'а'},        {QStringLiteral("be"), u'б'},     {QStringLiteral("ve"), u'в'},
        {QStringLiteral("ghe"), u'г'},      {QStringLiteral("de"), u'д'},     {QStringLiteral("ie"), u'е'},
        {QStringLiteral("io"), u'ё'},       {QStringLiteral("zhe"), u'ж'},    {QStringLiteral("ze"), u'з'},
        {QStringLiteral("i"), u'и'},        {QStringLiteral("shorti"), u'й'}, {QStringLiteral("ka"), u'к'},
        {QStringLiteral("el"), u'л'},       {QStringLiteral("em"), u'м'},     {QStringLiteral("en"), u'н'},
        {QStringLiteral("o"), u'о'},        {QStringLiteral("pe"), u'п'},     {QStringLiteral("er"), u'р'},
        {QStringLiteral("es"), u'с'},       {QStringLiteral("te"), u'т'},     {QStringLiteral("u"), u'у'},
        {QStringLiteral("ef"), u'ф'},       {QStringLiteral("ha"), u'х'},     {QStringLiteral("tse"), u'ц'},
        {QStringLiteral("che"), u'ч'},      {QStringLiteral("sha"), u'ш'},    {QStringLiteral("shcha"), u'щ'},
        {QStringLiteral("hardsign"), u'ъ'}, {QStringLiteral("yeru"), u'ы'},   {QStringLiteral("softsign"), u'ь'},
        {QStringLiteral("e"), u'э'},        {QStringLiteral("yu"), u'ю'},     {QStringLiteral("ya"), u'я'}};
    return QChar(letters.value(name.toLower(), 0));
}

// The key that types character in the active layout; vk 0 if none does.
// Asked of each key as well: Wine's VkKeyScanEx knows only the layout it
// started with.
inline VirtualKey KeyOfCharacter(QChar character)
{
    const HKL layout = GetKeyboardLayout(0);
    const SHORT found = VkKeyScanExW(wchar_t(character.unicode()), layout);
    if (found != -1)
        return {WORD(LOBYTE(found)), false, (HIBYTE(found) & 1) != 0};
    BYTE state[256] = {};
    for (const bool shift : {false, true}) {
        state[VK_SHIFT] = shift ? 0x80 : 0;
        for (UINT vk = '0'; vk <= VK_OEM_102; ++vk) {
            wchar_t typed[4] = {};
            if (ToUnicodeEx(vk, MapVirtualKeyW(vk, MAPVK_VK_TO_VSC), state, typed, int(std::size(typed)), 0, layout)
                    == 1
                && typed[0] == character.unicode())
                return {WORD(vk), false, shift};
        }
    }
    return {};
}

// Runs a program of the system under Wine (a Unix one) and waits for it.
inline bool RunUnixProgram(const QString &commandLine)
{
    std::wstring line = commandLine.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

inline VirtualKey KeyOfName(const QString &name)
{
    static const QHash<QString, VirtualKey> named{{QStringLiteral("Return"), {VK_RETURN}},
                                                  {QStringLiteral("KP_Enter"), {VK_RETURN, true}},
                                                  {QStringLiteral("Tab"), {VK_TAB}},
                                                  {QStringLiteral("Escape"), {VK_ESCAPE}},
                                                  {QStringLiteral("space"), {VK_SPACE}},
                                                  {QStringLiteral("BackSpace"), {VK_BACK}},
                                                  {QStringLiteral("Delete"), {VK_DELETE, true}},
                                                  {QStringLiteral("Insert"), {VK_INSERT, true}},
                                                  {QStringLiteral("Home"), {VK_HOME, true}},
                                                  {QStringLiteral("End"), {VK_END, true}},
                                                  {QStringLiteral("Prior"), {VK_PRIOR, true}},
                                                  {QStringLiteral("Next"), {VK_NEXT, true}},
                                                  {QStringLiteral("Up"), {VK_UP, true}},
                                                  {QStringLiteral("Down"), {VK_DOWN, true}},
                                                  {QStringLiteral("Left"), {VK_LEFT, true}},
                                                  {QStringLiteral("Right"), {VK_RIGHT, true}}};
    if (const auto it = named.constFind(name); it != named.cend())
        return *it;
    if (name.size() >= 2 && name.startsWith(QLatin1Char('F'))) {
        bool ok = false;
        const int number = name.mid(1).toInt(&ok);
        if (ok && number >= 1 && number <= 24)
            return {WORD(VK_F1 + number - 1)};
    }
    // A letter or digit names its key whatever the layout, as on X.
    if (name.size() == 1 && name.at(0).isLetterOrNumber() && name.at(0).unicode() < 0x80)
        return {WORD(name.at(0).toUpper().unicode())};
    if (name.startsWith(QLatin1String("Cyrillic_"))) {
        const QChar letter = CyrillicLetter(name.mid(9));
        return letter.isNull() ? VirtualKey{} : KeyOfCharacter(letter);
    }
    if (name.size() == 1)
        return KeyOfCharacter(name.at(0));
    return {};
}

inline INPUT KeyInput(WORD vk, bool up, bool extended)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

// One key with its modifiers held: the modifiers down, the key down and up,
// the modifiers up in the reverse order, as one stream of input.
inline bool SendChord(const QList<WORD> &modifiers, VirtualKey key)
{
    QList<INPUT> inputs;
    QList<WORD> held = modifiers;
    if (key.shift && !held.contains(VK_SHIFT))
        held << VK_SHIFT;
    for (WORD modifier : held)
        inputs << KeyInput(modifier, false, false);
    inputs << KeyInput(key.vk, false, key.extended) << KeyInput(key.vk, true, key.extended);
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        inputs << KeyInput(*it, true, false);
    const UINT sent = SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != UINT(inputs.size())) {
        qWarning("SendInput took %u of %d inputs (error %lu)", sent, int(inputs.size()), GetLastError());
        return false;
    }
    return true;
}

}  // namespace detail

// Says which window has the keyboard when it is none of this process's:
// the keys go to it, not here.
inline void WarnOfForeignForeground(const QString &keys)
{
    const HWND front = GetForegroundWindow();
    DWORD process = 0;
    if (!front || !GetWindowThreadProcessId(front, &process) || process == GetCurrentProcessId())
        return;
    wchar_t title[128] = {};
    wchar_t kind[64] = {};
    GetWindowTextW(front, title, int(std::size(title)));
    GetClassNameW(front, kind, int(std::size(kind)));
    qWarning("%s go to process %lu's window \"%s\" (%s)", qPrintable(keys), process,
             qPrintable(QString::fromWCharArray(title)), qPrintable(QString::fromWCharArray(kind)));
}

inline void keys(const QStringList &keys)
{
    WarnOfForeignForeground(keys.join(QLatin1Char(' ')));
    for (const QString &chord : keys) {
        QStringList parts = chord.split(QLatin1Char('+'));
        const QString name = parts.takeLast();
        QList<WORD> modifiers;
        for (const QString &part : parts) {
            const QString modifier = part.toLower();
            if (modifier == QLatin1String("alt"))
                modifiers << VK_MENU;
            else if (modifier == QLatin1String("ctrl"))
                modifiers << VK_CONTROL;
            else if (modifier == QLatin1String("shift"))
                modifiers << VK_SHIFT;
            else
                qWarning("no modifier %s in %s", qPrintable(part), qPrintable(chord));
        }
        const detail::VirtualKey key = detail::KeyOfName(name);
        if (!key.vk) {
            qWarning("no key %s in the active layout", qPrintable(chord));
            continue;
        }
        detail::SendChord(modifiers, key);
        // As xdotool's --delay: the window takes each key before the next.
        QTest::qWait(60);
    }
}

// Types text as the active layout's keys, one character at a time; a
// character no key of the layout types goes as the character itself
// (KEYEVENTF_UNICODE), as an input method gives it.
inline void type(const QString &text)
{
    for (const QChar character : text) {
        const detail::VirtualKey key = detail::KeyOfCharacter(character);
        if (key.vk) {
            detail::SendChord({}, key);
        } else {
            INPUT inputs[2]{};
            for (INPUT &input : inputs) {
                input.type = INPUT_KEYBOARD;
                input.ki.wScan = character.unicode();
                input.ki.dwFlags = KEYEVENTF_UNICODE;
            }
            inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
            SendInput(2, inputs, sizeof(INPUT));
        }
        QTest::qWait(20);
    }
}

// Makes window the one that gets the keys.
inline void activate(QWidget *window)
{
    SetForegroundWindow(reinterpret_cast<HWND>(window->winId()));
}

// Waits until a window of this process that is none of Qt's (a native
// dialog of the system) is in front with the keyboard in a box of the
// class given ("Edit"), before keys are typed into it.
inline bool waitForNativeBox(const wchar_t *boxClass, int ms = 10000)
{
    return QTest::qWaitFor(
        [&] {
            const HWND front = GetForegroundWindow();
            DWORD process = 0;
            if (!front || !GetWindowThreadProcessId(front, &process) || process != GetCurrentProcessId())
                return false;
            for (const QWindow *window : QGuiApplication::allWindows()) {
                if (window->handle() && reinterpret_cast<HWND>(window->winId()) == front)
                    return false;
            }
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            wchar_t name[64] = {};
            return GetGUIThreadInfo(GetWindowThreadProcessId(front, nullptr), &info) && info.hwndFocus
                && GetClassNameW(info.hwndFocus, name, int(std::size(name))) && _wcsicmp(name, boxClass) == 0;
        },
        ms);
}

// The Russian layout for the keys that follow (russian) or the English one
// back; false with the reason when the system would not switch. On Windows
// through LoadKeyboardLayout, as a user's switch does for the program.
inline bool useRussianLayout(bool russian, QString *why)
{
    // What the key of J types, not only the layout's name.
    const QChar onJ = russian ? QChar(u'о') : QChar(u'j');
    const auto switched = [onJ] { return detail::KeyOfCharacter(onJ).vk == 'J'; };
    const HKL loaded = LoadKeyboardLayoutW(russian ? L"00000419" : L"00000409", KLF_ACTIVATE);
    const DWORD error = GetLastError();
    if (loaded)
        ActivateKeyboardLayout(loaded, 0);
    const HKL active = GetKeyboardLayout(0);
    const LANGID wanted = russian ? MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA)
                                  : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    if (LOWORD(reinterpret_cast<quintptr>(active)) == wanted && switched())
        return true;
    QString measured = QStringLiteral("LoadKeyboardLayout(%1) gave %2 (error %3), the active layout is %4")
                           .arg(russian ? QStringLiteral("00000419") : QStringLiteral("00000409"))
                           .arg(reinterpret_cast<quintptr>(loaded), 8, 16, QLatin1Char('0'))
                           .arg(error)
                           .arg(reinterpret_cast<quintptr>(active), 8, 16, QLatin1Char('0'));
    if (RunningUnderWine()) {
        // Wine keeps the layout it started with (its LoadKeyboardLayout and
        // ActivateKeyboardLayout are stubs) but types the letters of the X
        // server's layout, read again when that changes: switched there, as
        // a user of Wine switches. The windows then get what Windows sends
        // them on a switch and Wine, its layout handle the same, does not;
        // without it Qt keeps the letters it read off the keys before.
        const QString layouts = russian ? QStringLiteral("ru,us") : QStringLiteral("us");
        if (detail::RunUnixProgram(QStringLiteral("/usr/bin/setxkbmap -layout ") + layouts)
            && QTest::qWaitFor(switched, 5000)) {
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                if (window->handle())
                    SendMessageW(reinterpret_cast<HWND>(window->winId()), WM_INPUTLANGCHANGE, DEFAULT_CHARSET,
                                 LPARAM(GetKeyboardLayout(0)));
            }
            return true;
        }
        measured +=
            QStringLiteral("; setxkbmap -layout %1 on Wine's X server did not put it on the key of J").arg(layouts);
    } else {
        measured += QStringLiteral(", whose key of J does not type it");
    }
    if (why)
        *why = measured;
    return false;
}

#else

using x11::waitForFocus;

inline void keys(const QStringList &keys)
{
    x11::keys(keys);
}

inline void type(const QString &text)
{
    x11::run(QStringLiteral("xdotool"),
             {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

inline void activate(QWidget *window)
{
    x11::activate(window->winId());
}

inline bool useRussianLayout(bool russian, QString *why)
{
    QProcess setxkbmap;
    // Russian first, active, and the English layout beside it as a Russian
    // user has them: Qt takes Ctrl's shortcuts from the Latin letters there.
    setxkbmap.start(QStringLiteral("setxkbmap"),
                    {QStringLiteral("-layout"), russian ? QStringLiteral("ru,us") : QStringLiteral("us")});
    if (setxkbmap.waitForFinished(30000) && setxkbmap.exitStatus() == QProcess::NormalExit && setxkbmap.exitCode() == 0)
        return true;
    if (why)
        *why = QStringLiteral("setxkbmap failed: %1").arg(QString::fromLocal8Bit(setxkbmap.readAllStandardError()));
    return false;
}

#endif

}  // namespace realkeys

}  // namespace telvoro
