#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The setup program under Wine, as a user meets it (run by
# scripts/windows.sh --installer; as root):
#
#   installer-test.sh <telvoro-…-setup.exe> <Windows build folder>
#
# In a fresh prefix (TELVORO_WINE_PREFIX), in a private network and mount
# namespace where the build's gateway host names 127.0.0.1:
#  1. /S installs for all users into C:\Program Files\Telvoro: the files,
#     the Start-menu shortcut (no desktop one), the uninstall entry in HKLM
#     with name, version, publisher, icon and size;
#  2. the installed telvoro-gateway.exe listens where the program sends, the
#     installed telvoro.exe starts, its data folder is %APPDATA%\telvoro and a
#     message typed into its window reaches that gateway; the portable zip's
#     copy keeps its data beside itself, and in %APPDATA%\telvoro when its
#     folder is read-only (a read-only bind mount);
#  3. /S again upgrades in place: one entry, the files, the data kept;
#  4. /S /CurrentUser installs beside it into %LOCALAPPDATA%\Programs\Telvoro
#     with the entry in HKCU, and its uninstaller removes that again and
#     leaves the installation for all users alone;
#  5. the uninstaller /S removes every program file, the shortcut and the
#     entry, and keeps the data files byte for byte.
# With TELVORO_INSTALLER_SCREENSHOTS=<folder>, also takes a screenshot of
# each page of the interactive setup program there (Russian).
set -eu
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(cd "$2" && pwd)
prefix=${TELVORO_WINE_PREFIX:-$build/../wine-install}

say() { printf 'installer-test.sh: %s\n' "$*"; }

# The screenshots' folder is made if it is not there yet, and named in full:
# the first screenshot may come long before the pages' own.
if [ -n "${TELVORO_INSTALLER_SCREENSHOTS:-}" ]; then
    mkdir -p "$TELVORO_INSTALLER_SCREENSHOTS"
    TELVORO_INSTALLER_SCREENSHOTS=$(cd "$TELVORO_INSTALLER_SCREENSHOTS" && pwd)
    export TELVORO_INSTALLER_SCREENSHOTS
fi

if [ -z "${TELVORO_INSTALLER_TEST_INSIDE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || {
        say "SKIP: needs root (a private network and mount namespace)"
        exit 77
    }
    mkdir -p "$prefix"
    prefix=$(cd "$prefix" && pwd)
    # The loopback gateway must listen on the build's own port (80 for
    # http://host) without meeting anything else on this machine.
    exec env TELVORO_INSTALLER_TEST_INSIDE=1 TELVORO_WINE_PREFIX="$prefix" \
        unshare -m -n --propagation private sh "$0" "$@"
fi

failures=0
fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}
ip link set lo up

gateway=$(sed -n 's/^TELVORO_GATEWAY:STRING=//p' "$build/CMakeCache.txt")
scheme=http
rest=$gateway
case $gateway in
    http://* | HTTP://*) rest=${gateway#*://} ;;
    https://* | HTTPS://*)
        scheme=https
        rest=${gateway#*://}
        ;;
esac
rest=${rest%/}
host=${rest%%:*}
port=80
[ "$host" = "$rest" ] || port=${rest#*:}
[ "$scheme" = https ] && [ "$host" = "$rest" ] && port=443
work=$(mktemp -d)
# Leaves the namespace's mounts; the folder itself goes with the prefix.
trap 'wineserver -k 2>/dev/null || true; [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
if ! printf '%s' "$host" | grep -Eq '^[0-9.]+$'; then
    cp /etc/hosts "$work/hosts"
    echo "127.0.0.1 $host" >>"$work/hosts"
    mount --bind "$work/hosts" /etc/hosts
fi

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] && kill -0 "$xvfb_pid" 2>/dev/null || {
        cat "$work/xvfb.log"
        exit 1
    }
    sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
wineserver -p
wine wineboot -i </dev/null >"$work/wineboot.log" 2>&1
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
c=$WINEPREFIX/drive_c
user=$(ls "$c/users" | grep -v -x -e Public | head -n 1)
appdata=$c/users/$user/AppData/Roaming
localapp=$c/users/$user/AppData/Local
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Telvoro'

# Runs the command every 0.1 s as long as it succeeds, 60 s at most.
wait_while() {
    tries=0
    while "$@" && [ "$tries" -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
}
# Until a path is gone (the uninstaller copies itself away and runs from
# there); the wineserver persists, so wineserver -w would not do.
wait_gone() {
    wait_while [ -e "$1" ]
}
# An uninstaller started without _?= copies itself into %TEMP%\~nsu<n>.tmp
# and runs from there; it removes the folder first, and the shortcuts and
# the entry after it. Waits for that copy to end (60 s at most).
uninstaller_running() {
    pgrep -f 'nsu[^ ]*\.tmp\\' >/dev/null
}
wait_uninstaller() {
    wait_while uninstaller_running
}
# Runs a Windows program, its output into a file (never a pipe: Wine's
# helpers would hold it open).
run() {
    log=$1
    shift
    wine "$@" </dev/null >"$work/$log" 2>&1
}
# The values of the uninstall entry under a root, one "name type data" a line.
entry() {
    wine reg query "$1\\$key" </dev/null >"$work/reg" 2>/dev/null || return 1
    tr -d '\r' <"$work/reg" | sed -n 's/^ \{4\}\([A-Za-z]*\) \{4\}\(REG_[A-Z]*\) \{4\}\(.*\)$/\1 \2 \3/p'
}
check_entry() {
    root=$1
    folder=$2
    entry "$root" >"$work/entry" || {
        fail "no uninstall entry under $root\\$key"
        return
    }
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    for want in "DisplayName REG_SZ Telvoro" "DisplayVersion REG_SZ $version" "Publisher REG_SZ Telvoro developers" \
        "DisplayIcon REG_SZ $folder\\telvoro.exe,0" "InstallLocation REG_SZ $folder" \
        "UninstallString REG_SZ \"$folder\\uninstall.exe\"" "NoModify REG_DWORD 0x1"; do
        grep -qxF "$want" "$work/entry" || fail "$root entry lacks \"$want\": $(cat "$work/entry")"
    done
    size=$(sed -n 's/^EstimatedSize REG_DWORD //p' "$work/entry")
    [ -n "$size" ] && [ "$((size))" -gt 10000 ] || fail "$root entry: EstimatedSize $size KiB"
}

# --- 1. Silent install for all users -----------------------------------------
installed="$c/Program Files/Telvoro"
run setup.log "$setup" /S || fail "setup /S exited $?: $(cat "$work/setup.log")"
(cd "$build/../Telvoro" && find . -type f | sort) >"$work/shipped"
for f in $(cat "$work/shipped"); do
    cmp -s "$build/../Telvoro/$f" "$installed/$f" || fail "installed $f differs from the build's or is missing"
done
[ -f "$installed/uninstall.exe" ] || fail "no uninstall.exe"
[ -f "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Telvoro.lnk" ] || fail "no Start-menu shortcut"
[ ! -e "$c/users/Public/Desktop/Telvoro.lnk" ] || fail "a desktop shortcut though none was asked for"
check_entry HKLM 'C:\Program Files\Telvoro'
say "installed for all users: $(wc -l <"$work/shipped") files, shortcut, uninstall entry"

# Starts a telvoro.exe and waits for its main window, closing the first
# start's notices ("Первая загрузка …") with Enter; sets $window and
# $program_pid. There is no window manager: windows are focused directly.
start_telvoro() {
    wine "$1" </dev/null >"$work/telvoro.log" 2>&1 &
    program_pid=$!
    window=
    tries=0
    while [ -z "$window" ] && [ "$tries" -lt 120 ]; do
        window=$(xdotool search --name '^Отправка SMS-сообщений$' 2>/dev/null | head -n 1 || true)
        if [ -z "$window" ]; then
            notice=$(xdotool search --name '^Первая загрузка' 2>/dev/null | head -n 1 || true)
            if [ -n "$notice" ]; then
                xdotool windowfocus "$notice" 2>/dev/null || true
                sleep 0.3
                xdotool key Return 2>/dev/null || true
            fi
        fi
        tries=$((tries + 1))
        sleep 0.5
    done
    [ -n "$window" ] && return 0
    names=$(xdotool search --name . 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done | sort -u |
        tr '\n' '|')
    fail "$1 shows no main window (windows: $names): $(cat "$work/telvoro.log")"
    [ -n "${TELVORO_INSTALLER_SCREENSHOTS:-}" ] && import -window root "$TELVORO_INSTALLER_SCREENSHOTS/no-window.png"
    stop_telvoro
    return 1
}
stop_telvoro() {
    wine taskkill /f /im telvoro.exe </dev/null >/dev/null 2>&1 || true
    wait "$program_pid" 2>/dev/null || true
}

# --- 2. The installed program sends to the loopback gateway ------------------
if [ "$scheme" = https ]; then
    say "the gateway is https: Wine's Schannel serves no certificate, the send is not tried"
else
    wine "$installed/telvoro-gateway.exe" --listen 127.0.0.1 --port "$port" </dev/null >"$work/gateway.log" 2>&1 &
    gateway_pid=$!
    tries=0
    until grep -q "127.0.0.1" "$work/gateway.log" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || break
        sleep 0.1
    done
fi
if start_telvoro "$installed/telvoro.exe"; then
    if [ "$scheme" = http ]; then
        sleep 3
        xdotool windowfocus "$window" 2>/dev/null || true
        sleep 0.5
        # The tab order: phone, the address book's picture, name, message,
        # the send button.
        xdotool type --delay 50 "+79001234567"
        xdotool key Tab Tab
        xdotool type --delay 50 "Wine"
        xdotool key Tab
        xdotool type --delay 50 "installed"
        xdotool key Tab space
        tries=0
        until grep -q "^message: installed" "$work/gateway.log" 2>/dev/null; do
            tries=$((tries + 1))
            [ "$tries" -le 200 ] || break
            sleep 0.1
        done
        # A Windows console program ends its lines with CR LF.
        tr -d '\r' <"$work/gateway.log" >"$work/gateway.txt"
        if grep -qx "number:  +79001234567" "$work/gateway.txt" && grep -qx "name:    Wine" "$work/gateway.txt" &&
            grep -qx "message: installed" "$work/gateway.txt"; then
            say "the installed program sent a message to the gateway at $gateway"
        else
            fail "the message did not reach the gateway as typed: $(cat "$work/gateway.log")"
        fi
        [ -n "${TELVORO_INSTALLER_SCREENSHOTS:-}" ] &&
            import -window root "$TELVORO_INSTALLER_SCREENSHOTS/installed-program.png"
    fi
    stop_telvoro
    # The install folder is the setup program's: the data go to the
    # per-user folder even where Wine lets the program write.
    [ -f "$appdata/telvoro/profile.tvo" ] || fail "no %APPDATA%\\telvoro\\profile.tvo after the first start"
    for f in profile.tvo abooks.tvo; do
        [ ! -e "$installed/$f" ] || fail "$f was made in the install folder"
    done
fi
[ -n "${gateway_pid:-}" ] && kill "$gateway_pid" 2>/dev/null
wine taskkill /f /im telvoro-gateway.exe </dev/null >/dev/null 2>&1 || true

# --- 2b. The portable zip: beside itself, unless its folder is read-only ------
# Wine does not enforce Windows' folder rights; a read-only bind mount (this
# script has its own mount namespace) is a folder it really cannot write.
zip=$(dirname "$setup")/$(basename "$setup" -setup.exe).zip
if [ -f "$zip" ]; then
    mkdir -p "$c/Portable" "$c/ReadOnly"
    (cd "$c/Portable" && cmake -E tar xf "$zip")
    (cd "$c/ReadOnly" && cmake -E tar xf "$zip")
    if start_telvoro "$c/Portable/Telvoro/telvoro.exe"; then
        stop_telvoro
        [ -f "$c/Portable/Telvoro/profile.tvo" ] || fail "the portable copy made no profile.tvo beside itself"
    fi
    mv "$appdata/telvoro" "$work/appdata-telvoro"
    mount --bind "$c/ReadOnly/Telvoro" "$c/ReadOnly/Telvoro"
    mount -o remount,bind,ro "$c/ReadOnly/Telvoro"
    if start_telvoro "$c/ReadOnly/Telvoro/telvoro.exe"; then
        stop_telvoro
        [ -f "$appdata/telvoro/profile.tvo" ] ||
            fail "the copy in a read-only folder made no %APPDATA%\\telvoro\\profile.tvo"
    fi
    umount "$c/ReadOnly/Telvoro"
    rm -rf "$appdata/telvoro" "$c/Portable" "$c/ReadOnly"
    mv "$work/appdata-telvoro" "$appdata/telvoro"
    say "the portable copy keeps its data beside itself, and in %APPDATA%\\telvoro when its folder is read-only"
else
    fail "no portable zip beside the setup program: $zip"
fi

# The user's data, whatever the first start left: it must outlive the
# uninstaller byte for byte.
mkdir -p "$appdata/telvoro"
for f in profile.tvo abooks.tvo journal.tvo; do
    [ -s "$appdata/telvoro/$f" ] || printf 'user data %s\r\n' "$f" >"$appdata/telvoro/$f"
done
(cd "$appdata/telvoro" && find . -type f | sort | xargs sha256sum) >"$work/data.sum"

# --- 3. Upgrade in place ------------------------------------------------------
run upgrade.log "$setup" /S || fail "setup /S over the installation exited $?"
for f in $(cat "$work/shipped"); do
    [ -f "$installed/$f" ] || fail "after the upgrade $f is missing"
done
check_entry HKLM 'C:\Program Files\Telvoro'
entry HKCU >/dev/null && fail "the upgrade made a second entry under HKCU"
(cd "$appdata/telvoro" && sha256sum -c --quiet "$work/data.sum") || fail "the upgrade changed the data files"
say "upgraded in place"

# --- 4. Only for me, beside the installation for all users -----------------
run setup-me.log "$setup" /S /CurrentUser /Desktop || fail "setup /S /CurrentUser /Desktop exited $?"
mine="$localapp/Programs/Telvoro"
menu="$appdata/Microsoft/Windows/Start Menu/Programs/Telvoro.lnk"
desktop="$c/users/$user/Desktop/Telvoro.lnk"
[ -f "$mine/telvoro.exe" ] || fail "no telvoro.exe in %LOCALAPPDATA%\\Programs\\Telvoro: $(ls "$localapp" 2>&1)"
[ -f "$menu" ] || fail "no Start-menu shortcut of the user's own"
[ -f "$desktop" ] || fail "no desktop shortcut though /Desktop asked for one"
check_entry HKCU "C:\\users\\$user\\AppData\\Local\\Programs\\Telvoro"
# The installation for all users is neither upgraded nor touched.
check_entry HKLM 'C:\Program Files\Telvoro'
run uninstall-me.log "$mine/uninstall.exe" /S || fail "uninstall /S of the own installation exited $?"
wait_gone "$mine"
wait_uninstaller
[ ! -e "$mine" ] || fail "left in $mine: $(cd "$mine" && find . | tr '\n' ' ')"
entry HKCU >/dev/null && fail "the uninstall entry stayed under HKCU"
[ ! -e "$menu" ] && [ ! -e "$desktop" ] || fail "a shortcut of the own installation stayed"
[ -f "$installed/telvoro.exe" ] || fail "the uninstaller of the own installation removed the one for all users"
check_entry HKLM 'C:\Program Files\Telvoro'
say "installed and uninstalled only for the current user, beside the installation for all users"

# --- 5. Silent uninstall ------------------------------------------------------
# The uninstaller copies itself away and runs from there: wait for it.
run uninstall.log "$installed/uninstall.exe" /S || fail "uninstall /S exited $?"
wait_gone "$installed"
wait_uninstaller
if [ -e "$installed" ]; then
    fail "left in the install folder: $(cd "$installed" && find . | tr '\n' ' ')"
fi
[ ! -e "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Telvoro.lnk" ] || fail "the shortcut stayed"
entry HKLM >/dev/null && fail "the uninstall entry stayed under HKLM"
(cd "$appdata/telvoro" && sha256sum -c --quiet "$work/data.sum") || fail "the uninstaller touched the data files"
say "uninstalled: no program file, shortcut or entry left; data files kept ($(wc -l <"$work/data.sum"))"

# --- Screenshots of the pages ---------------------------------------------------
if [ -n "${TELVORO_INSTALLER_SCREENSHOTS:-}" ]; then
    shots=$TELVORO_INSTALLER_SCREENSHOTS
    mkdir -p "$shots"
    wine "$setup" </dev/null >"$work/setup-ui.log" 2>&1 &
    for page in 1-welcome 2-mode 3-folder 4-components; do
        sleep 4
        import -window root "$shots/setup-$page.png"
        xdotool key Return
    done
    sleep 10
    import -window root "$shots/setup-5-finish.png"
    xdotool key Return
    sleep 3
    wine "$installed/uninstall.exe" </dev/null >"$work/uninstall-ui.log" 2>&1 &
    sleep 5
    import -window root "$shots/uninstall-1-confirm.png"
    xdotool key Return
    sleep 8
    import -window root "$shots/uninstall-2-finish.png"
    xdotool key Return
    wait_gone "$installed"
    say "screenshots in $shots"
fi

[ "$failures" -eq 0 ] || exit 1
say "passed"
