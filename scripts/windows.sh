#!/bin/sh
# Cross-builds Telvoro for Windows x86_64 with MinGW-w64 and runs its Windows
# tests under Wine (Debian 12):
#
#   TELVORO_QT_MINGW=<folder or .tar.xz of the cross Qt> ./scripts/windows.sh [--installer] [cmake -D options]
#
# 1. installs what is missing (MinGW-w64, Wine, Xvfb);
# 2. takes the cross-built Qt from TELVORO_QT_MINGW (a .tar.xz is checked
#    against the .sha256 beside it and unpacked into the build folder), or
#    else builds it from Debian's source into ~/.cache/telvoro/qt-mingw-6.4.2
#    with scripts/qt-mingw.sh (about 13 minutes on 15 cores);
# 3. builds in build-windows/build (the light information panel: there is no
#    web engine for MinGW) and gathers the runnable folder build-windows/Telvoro;
# 4. with --installer: makes the setup program
#    build-windows/telvoro-<version>-win64-setup.exe (NSIS, makensis) and the
#    portable build-windows/telvoro-<version>-win64.zip of that folder;
# 5. runs the tests under Wine (each through tests/windows/wine-test.sh), in a
#    fresh prefix in build-windows/wine and on an Xvfb display of their own,
#    and prints CTest's summary line; with
#    --installer also tests/windows/installer-test.sh (silent install into
#    another fresh prefix, the program from there, silent uninstall).
# The exit status is CTest's, or the installer test's when that fails.
# TELVORO_WINDOWS_BUILD_DIR moves build-windows.
set -eu
installer=0
if [ "${1:-}" = "--installer" ]; then
    installer=1
    shift
fi
top=$(cd "$(dirname "$0")/.." && pwd)
out=${TELVORO_WINDOWS_BUILD_DIR:-$top/build-windows}
qt_version=6.4.2
mkdir -p "$out"
out=$(cd "$out" && pwd)

say() { echo "windows.sh: $*"; }
die() {
    echo "windows.sh: $*" >&2
    exit 1
}

# --- 1. Packages ----------------------------------------------------------
pkgs="g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 wine wine64 fonts-wine
      xvfb xauth cmake ninja-build xz-utils qt6-translations-l10n nsis xdotool iproute2 util-linux"
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    say "installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq </dev/null
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends $missing </dev/null
fi

# --- 2. The cross-built Qt --------------------------------------------------
if [ -n "${TELVORO_QT_MINGW:-}" ]; then
    given=$TELVORO_QT_MINGW
    case $given in /*) ;; *) given=$(pwd)/$given ;; esac
    if [ -d "$given" ]; then
        qt=$(cd "$given" && pwd)
    elif [ -f "$given" ]; then
        sum=$(sha256sum "$given" | cut -d' ' -f1)
        if [ -f "$given.sha256" ]; then
            [ "$sum" = "$(cut -d' ' -f1 "$given.sha256")" ] || die "$given does not match $given.sha256"
        else
            say "no $given.sha256 beside it: the archive is not checked"
        fi
        qt=$out/qt-mingw
        if [ "$(cat "$qt/.telvoro-sha256" 2>/dev/null)" != "$sum" ]; then
            say "unpacking $given"
            rm -rf "$qt" "$out/qt-unpack"
            mkdir -p "$out/qt-unpack"
            tar -C "$out/qt-unpack" -xJf "$given"
            found=$(find "$out/qt-unpack" -maxdepth 3 -path '*/bin/qt-cmake' | head -n 1)
            [ -n "$found" ] || die "$given holds no bin/qt-cmake"
            mv "$(dirname "$(dirname "$found")")" "$qt"
            rm -rf "$out/qt-unpack"
            echo "$sum" >"$qt/.telvoro-sha256"
        fi
    else
        die "TELVORO_QT_MINGW=$TELVORO_QT_MINGW is neither a folder nor a file"
    fi
else
    qt=${XDG_CACHE_HOME:-$HOME/.cache}/telvoro/qt-mingw-$qt_version
    if [ ! -x "$qt/bin/qt-cmake" ]; then
        say "no TELVORO_QT_MINGW: building Qt $qt_version for MinGW into $qt"
        "$top/scripts/qt-mingw.sh" "$qt"
    fi
fi
[ -x "$qt/bin/qt-cmake" ] || die "$qt is not a Qt for MinGW (no bin/qt-cmake)"
say "Qt for MinGW: $qt"

# --- 3. Build and the runnable folder ----------------------------------------
build=$out/build
"$qt/bin/qt-cmake" -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$top/cmake/mingw-w64-posix.cmake" \
    -DTELVORO_WEB_ENGINE=OFF -DTELVORO_BUILD_BENCHMARKS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR="$top/tests/windows/wine-test.sh" \
    -DTELVORO_QT_TRANSLATIONS_DIR=/usr/share/qt6/translations "$@"
cmake --build "$build" --parallel "${TELVORO_JOBS:-$(nproc)}"

gccdir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
mingwlib=/usr/x86_64-w64-mingw32/lib
app=$out/Telvoro
rm -rf "$app"
mkdir -p "$app/platforms" "$app/styles" "$app/tls"
# qt_standard_project_setup() puts every Windows executable at the top of the build.
cp "$build/telvoro.exe" "$build/telvoro-send.exe" "$build/telvoro-gateway.exe" "$app/"
cp "$qt/plugins/platforms/qwindows.dll" "$app/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$app/styles/"
cp "$qt/plugins/tls/qschannelbackend.dll" "$qt/plugins/tls/qcertonlybackend.dll" "$app/tls/"
# Qt's own texts in Russian (the cross-built Qt has no translations).
cp -r "$build/translations" "$app/"
# The licence travels with the program.
cp "$top/LICENSE" "$app/LICENSE.txt"
# Every DLL these import that is not part of Windows: Qt's and the MinGW
# runtime (libstdc++, libgcc_s_seh, libwinpthread), until nothing is missing.
while :; do
    added=0
    for dll in $(find "$app" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-objdump -p |
        sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u); do
        [ -e "$app/$dll" ] && continue
        for dir in "$qt/bin" "$gccdir" "$mingwlib"; do
            if [ -f "$dir/$dll" ]; then
                cp "$dir/$dll" "$app/"
                added=1
                break
            fi
        done
    done
    [ "$added" -eq 0 ] && break
done
# What is shipped carries no symbols: libstdc++ alone shrinks from 23 to 2 MB.
find "$app" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
say "runnable folder: $app ($(du -sh "$app" | cut -f1)): $(cd "$app" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')"

# --- 4. The setup program and the portable zip --------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || die "no CMAKE_PROJECT_VERSION in $build/CMakeCache.txt"
setup=$out/telvoro-$version-win64-setup.exe
zip=$out/telvoro-$version-win64.zip
if [ "$installer" -eq 1 ]; then
    # The File lines of the runnable folder, and the Delete and RMDir lines
    # that undo exactly them (deepest folder first).
    files=$out/installer-files.nsh
    unfiles=$out/installer-unfiles.nsh
    : >"$files"
    : >"$unfiles"
    (cd "$app" && find . -type d | sed 's|^\./||; s|^\.$||' | sort) | while read -r dir; do
        win=$(printf '%s' "$dir" | tr / '\\')
        printf 'SetOutPath "$INSTDIR%s"\n' "${win:+\\$win}" >>"$files"
        (cd "$app/${dir:-.}" && find . -maxdepth 1 -type f | sed 's|^\./||' | sort) | while read -r f; do
            printf 'File "%s"\n' "$app/${dir:+$dir/}$f" >>"$files"
            printf 'Delete "$INSTDIR\\%s"\n' "${win:+$win\\}$f" >>"$unfiles"
        done
    done
    (cd "$app" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while read -r dir; do
        printf 'RMDir "$INSTDIR\\%s"\n' "$(printf '%s' "$dir" | tr / '\\')" >>"$unfiles"
    done
    rm -f "$setup"
    makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DICON="$top/resources/icons/telvoro.ico" \
        -DOUTFILE="$setup" -DFILES="$files" -DUNFILES="$unfiles" "$top/resources/windows/installer.nsi" \
        >"$out/makensis.log" 2>&1 || {
        cat "$out/makensis.log" >&2
        die "makensis failed"
    }
    rm -f "$zip"
    (cd "$out" && cmake -E tar cf "$zip" --format=zip "$(basename "$app")")
    say "setup program: $setup ($(du -h "$setup" | cut -f1)); portable zip: $zip ($(du -h "$zip" | cut -f1))"
fi

# --- 5. Tests under Wine --------------------------------------------------------
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
# Wine with the address space laid out without randomisation, as
# tests/windows/wine-test.sh runs the tests (it says why); the installer
# test's processes inherit it.
layout=""
if setarch "$(uname -m)" -R true 2>/dev/null; then
    layout="setarch $(uname -m) -R"
    wine() { $layout wine "$@"; }
fi
export WINEPREFIX="$out/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# Xvfb picks a free display and writes its number to fd 3. -noreset: the
# server would reset whenever its last client left and turn away a Wine
# process connecting just then.
rm -f "$out/xvfb.display"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$out/xvfb.display" 2>"$out/xvfb.log" &
xvfb_pid=$!
tries=0
while [ ! -s "$out/xvfb.display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        cat "$out/xvfb.log" >&2
        die "Xvfb did not start"
    fi
    sleep 0.1
done
export DISPLAY=":$(cat "$out/xvfb.display")"

say "making a Wine prefix in $WINEPREFIX"
# Wine's helpers inherit and hold the pipes of the first wine call: none of
# them may be a pipe that someone waits on.
wineserver -p
wine wineboot -i </dev/null >"$out/wineboot.log" 2>&1
# A process that lives as long as the tests keeps Wine's desktop process up;
# started again for each test it would wait 10 s for a service first.
wine ping -n 86400 127.0.0.1 </dev/null >/dev/null 2>&1 &
# Debian's Wine does not look into its own fonts folder.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
# Wine passes no QT_* variable from the Linux environment: the tests' Qt
# settings live in the prefix. Qt sees no console under Wine and would send
# its output to the debugger; GUI tests run offscreen with the Windows fonts.
for setting in QT_FORCE_STDERR_LOGGING=1 QT_QPA_PLATFORM=offscreen 'QT_QPA_FONTDIR=C:\windows\Fonts'; do
    wine reg add 'HKCU\Environment' /v "${setting%%=*}" /t REG_SZ /d "${setting#*=}" /f \
        </dev/null >>"$out/wineboot.log" 2>&1
done
WINEPATH="$(winpath "$qt/bin");$(winpath "$gccdir");$(winpath "$mingwlib")"
export WINEPATH

log=$out/ctest.log
rc=0
# Each test's run: Wine's status, seconds and bytes of output (wine-test.sh).
export TELVORO_WINE_TEST_LOG="$out/wine-test.log"
: >"$TELVORO_WINE_TEST_LOG"
# What Wine itself reports as an error reaches the test's output.
WINEDEBUG=-all,err+all ctest --test-dir "$build" --output-on-failure --timeout 600 -j "${TELVORO_WINDOWS_TEST_JOBS:-4}" \
    </dev/null >"$log" 2>&1 || rc=$?
cat "$log"
summary=$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)
say "Windows tests under Wine: ${summary:-no CTest summary (exit $rc)}"
if [ "$installer" -eq 1 ]; then
    wineserver -k 2>/dev/null || true
    irc=0
    TELVORO_WINE_PREFIX="$out/wine-install" $layout "$top/tests/windows/installer-test.sh" "$setup" "$build" \
        </dev/null || irc=$?
    say "installer test under Wine: $([ "$irc" -eq 0 ] && echo passed || echo "FAILED (exit $irc)")"
    [ "$rc" -ne 0 ] || rc=$irc
fi
exit "$rc"
