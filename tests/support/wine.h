#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace telvoro {

// The Windows build's tests run under Wine here; the few parts of Wine that
// do not behave as Windows does skip with their reason.
inline bool RunningUnderWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// Wine's Schannel cannot serve a certificate ("Failed to load certificate
// chain") and fails the handshakes: TLS is tested on Linux and Windows only.
#define SKIP_TLS_UNDER_WINE()                                                                                          \
    do {                                                                                                               \
        if (RunningUnderWine())                                                                                        \
            QSKIP("Wine's Schannel cannot serve the test certificates (\"Failed to load certificate chain\")");        \
    } while (false)

}  // namespace telvoro
