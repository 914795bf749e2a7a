// What Explorer shows of telvoro.exe: its icon and its version, read back
// with the calls Explorer itself uses; and what Windows reads from the
// manifests of the shipped executables. Windows only.

#include <QScopeGuard>
#include <QXmlStreamReader>
#include <QtTest>

#include <windows.h>

#include <shlobj.h>

// Reads the built executables from disk as plain files and compares their resources and PE header
// with fixed expectations; none of them is started or changed. version() and icon() work on the
// one path held in m_exe, while windowsSubsystem() and manifest() take their paths from the rows
// of the matching _data() slot, so another executable is covered by adding a row there. No slot
// depends on another having run.
class TestWinResources : public QObject
{
    Q_OBJECT
private slots:
    void version();
    void icon();
    void windowsSubsystem_data();
    void windowsSubsystem();
    void manifest_data();
    void manifest();

private:
    const std::wstring m_exe = QDir::toNativeSeparators(QStringLiteral(TELVORO_EXE_PATH)).toStdWString();
};

void TestWinResources::version()
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(m_exe.c_str(), &handle);
    QVERIFY2(size > 0, "no version resource");
    // The queries below return pointers into this buffer, not copies, so it has to outlive fixed
    // and the strings that text() looks up.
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

    // The strings sit in a block named by language and code page. A string filed under another
    // block is not found, and the null QString returned for it fails the comparison.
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
        // The low word is the wanted size of the large icon; the small one is not requested, so
        // its word is 0 and its pointer null. S_FALSE is a success code too, hence the exact test
        // for S_OK.
        QVERIFY2(SHDefExtractIconW(m_exe.c_str(), 0, 0, &icon, nullptr, MAKELONG(size, 0)) == S_OK && icon,
                 qPrintable(QString::number(size)));
        ICONINFO info{};
        QVERIFY(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        QVERIFY(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap));
        QCOMPARE(int(bitmap.bmWidth), size);
        // GetIconInfo creates both bitmaps for the caller, and DestroyIcon does not free them.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

// No console window opens with the program; the sender is a console program.
void TestWinResources::windowsSubsystem_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<int>("subsystem");
    QTest::newRow("telvoro.exe: no console window")
        << QStringLiteral(TELVORO_EXE_PATH) << int(IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // A script's standard streams, and cmd waits for it.
    QTest::newRow("telvoro-send.exe: a console program")
        << QStringLiteral(TELVORO_SEND_EXE_PATH) << int(IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

void TestWinResources::windowsSubsystem()
{
    QFETCH(QString, exe);
    QFETCH(int, subsystem);
    QFile file(exe);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.read(4096);
    QVERIFY(bytes.startsWith("MZ"));
    const qint32 pe = qFromLittleEndian<qint32>(bytes.constData() + 0x3C);
    // 24 is the 4-byte signature plus the file header, and 70 is where the two-byte Subsystem
    // field ends. With the PE header at 128, the field is read from bytes 220 and 221.
    QVERIFY(pe > 0 && pe + 24 + 70 < bytes.size());
    // The explicit length keeps the two NUL bytes, at which a plain C string would stop.
    QCOMPARE(bytes.mid(pe, 4), QByteArray("PE\0\0", 4));
    // The optional header follows the 20-byte file header; Subsystem is at 68.
    QCOMPARE(int(qFromLittleEndian<quint16>(bytes.constData() + pe + 24 + 68)), subsystem);
}

void TestWinResources::manifest_data()
{
    QTest::addColumn<QString>("exe");
    QTest::newRow("telvoro.exe") << QStringLiteral(TELVORO_EXE_PATH);
    QTest::newRow("telvoro-gateway.exe") << QStringLiteral(TELVORO_GATEWAY_EXE_PATH);
    QTest::newRow("telvoro-send.exe") << QStringLiteral(TELVORO_SEND_EXE_PATH);
}

// One manifest, where the loader looks for it (resource 1), that asks for the
// user's own rights (no VirtualStore, no elevation prompt), names Windows 10
// and declares the per-monitor DPI awareness.
void TestWinResources::manifest()
{
    QFETCH(QString, exe);
    const std::wstring path = QDir::toNativeSeparators(exe).toStdWString();
    // Mapped for its resources only: no code of the executable runs and its imports are not
    // loaded.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    QVERIFY2(module, qPrintable(exe));
    // A failing QVERIFY or QCOMPARE returns from the slot at once, so the module is released by a
    // guard.
    const auto release = qScopeGuard([module] { FreeLibrary(module); });

    QList<quintptr> names;
    // The callback captures nothing, as a C function pointer requires, and gets the list through
    // the LONG_PTR. A manifest with a string name is recorded as 0, and TRUE keeps the enumeration
    // going, so a second manifest of either kind makes the list differ from {1}.
    EnumResourceNamesW(
        module, RT_MANIFEST,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
            reinterpret_cast<QList<quintptr> *>(list)->append(IS_INTRESOURCE(name) ? quintptr(name) : 0);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    QCOMPARE(names, QList<quintptr>{1});

    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    QVERIFY(info);
    HGLOBAL loaded = LoadResource(module, info);
    QVERIFY(loaded);
    // LockResource points into the mapped module; the byte array takes its own copy.
    const QByteArray xml(static_cast<const char *>(LockResource(loaded)), int(SizeofResource(module, info)));

    QXmlStreamReader reader(xml);
    QStringList levels, systems, awareness;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // A view into the reader, so it is compared before readElementText() moves the reader on.
        const QStringView name = reader.name();
        if (name == QLatin1String("requestedExecutionLevel"))
            levels << reader.attributes().value(QLatin1String("level")).toString()
                   << reader.attributes().value(QLatin1String("uiAccess")).toString();
        else if (name == QLatin1String("supportedOS"))
            systems << reader.attributes().value(QLatin1String("Id")).toString();
        else if (name == QLatin1String("dpiAware") || name == QLatin1String("dpiAwareness"))
            awareness << reader.readElementText();
    }
    // atEnd() is also true after a parse error, so malformed XML ends the loop quietly and shows
    // up here.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // The loop adds two values per element, so a repeated element would give four and fail.
    QCOMPARE(levels, (QStringList{QStringLiteral("asInvoker"), QStringLiteral("false")}));
    QVERIFY2(systems.contains(QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")), qPrintable(systems.join(' ')));
    // The order is that of the elements in the manifest: dpiAware first, then dpiAwareness.
    QCOMPARE(awareness, (QStringList{QStringLiteral("true/pm"), QStringLiteral("PerMonitorV2, PerMonitor")}));
}

QTEST_GUILESS_MAIN(TestWinResources)
#include "tst_winresources.moc"
