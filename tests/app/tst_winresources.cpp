// What Explorer shows of telvoro.exe: its icon and its version, read back
// with the calls Explorer itself uses. Windows only.

#include <QtTest>

#include <windows.h>

#include <shlobj.h>

class TestWinResources : public QObject
{
    Q_OBJECT
private slots:
    void version();
    void icon();
    void windowsSubsystem();

private:
    const std::wstring m_exe = QDir::toNativeSeparators(QStringLiteral(TELVORO_EXE_PATH)).toStdWString();
};

void TestWinResources::version()
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(m_exe.c_str(), &handle);
    QVERIFY2(size > 0, "no version resource");
    QByteArray data(int(size), '\0');
    QVERIFY(GetFileVersionInfoW(m_exe.c_str(), 0, size, data.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    QVERIFY(VerQueryValueW(data.constData(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    QVERIFY(fixed && length >= sizeof(VS_FIXEDFILEINFO));
    const QString fileVersion = QStringLiteral("%1.%2.%3.%4")
                                    .arg(HIWORD(fixed->dwFileVersionMS))
                                    .arg(LOWORD(fixed->dwFileVersionMS))
                                    .arg(HIWORD(fixed->dwFileVersionLS))
                                    .arg(LOWORD(fixed->dwFileVersionLS));
    QCOMPARE(fileVersion, QStringLiteral("4.0.0.0"));
    QCOMPARE(fileVersion, QStringLiteral(TELVORO_VERSION));
    QCOMPARE(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    QCOMPARE(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    QCOMPARE(fixed->dwFileType, DWORD(VFT_APP));

    const auto text = [&](const wchar_t *name) {
        wchar_t *value = nullptr;
        UINT chars = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
        if (!VerQueryValueW(data.constData(), path.c_str(), reinterpret_cast<void **>(&value), &chars) || !value)
            return QString();
        return QString::fromWCharArray(value);
    };
    QCOMPARE(text(L"ProductName"), QStringLiteral("Telvoro"));
    QCOMPARE(text(L"FileVersion"), QStringLiteral("4.0.0.0"));
    QCOMPARE(text(L"OriginalFilename"), QStringLiteral("telvoro.exe"));
}

void TestWinResources::icon()
{
    // Explorer takes the first icon group; the sizes it asks for are there.
    QCOMPARE(ExtractIconExW(m_exe.c_str(), -1, nullptr, nullptr, 0), UINT(1));
    for (const int size : {16, 32, 48, 256}) {
        HICON icon = nullptr;
        QVERIFY2(SHDefExtractIconW(m_exe.c_str(), 0, 0, &icon, nullptr, MAKELONG(size, 0)) == S_OK && icon,
                 qPrintable(QString::number(size)));
        ICONINFO info{};
        QVERIFY(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        QVERIFY(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap));
        QCOMPARE(int(bitmap.bmWidth), size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

// No console window opens with the program.
void TestWinResources::windowsSubsystem()
{
    QFile exe(QStringLiteral(TELVORO_EXE_PATH));
    QVERIFY(exe.open(QIODevice::ReadOnly));
    const QByteArray bytes = exe.read(4096);
    QVERIFY(bytes.startsWith("MZ"));
    const qint32 pe = qFromLittleEndian<qint32>(bytes.constData() + 0x3C);
    QVERIFY(pe > 0 && pe + 24 + 70 < bytes.size());
    QCOMPARE(bytes.mid(pe, 4), QByteArray("PE\0\0", 4));
    // The optional header follows the 20-byte file header; Subsystem is at 68.
    const quint16 subsystem = qFromLittleEndian<quint16>(bytes.constData() + pe + 24 + 68);
    QCOMPARE(subsystem, quint16(IMAGE_SUBSYSTEM_WINDOWS_GUI));
}

QTEST_GUILESS_MAIN(TestWinResources)
#include "tst_winresources.moc"
