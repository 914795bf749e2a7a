#!/bin/sh
# Builds the Debian package from a build tree, unpacks it into a temporary
# root with dpkg -x and checks what it holds: the file list, the menu entry,
# the metainfo and the computed dependencies. Then installs the same build
# with cmake --install into another prefix and checks its menu entry.
# Also: lintian (no errors; the warnings it may give are named below), the
# menu entry with desktop-file-validate and, from a prefix with a "%" in
# it, started through gio launch; the metainfo with appstreamcli --pedantic.
# Usage: package-test.sh <build dir> <debian version> web-engine|light-panel.
# Exit 77: skipped, with why.
set -eu
build=$1
version=$2
panel=$3

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing (apt install dpkg-dev)"; exit 77; }
done
arch=$(dpkg --print-architecture)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb="$tmp/pkg/telvoro_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$tmp/pkg"; echo "FAIL: no $deb"; exit 1; }

# The file list, exactly.
dpkg -x "$deb" "$tmp/root"
(cd "$tmp/root" && find . ! -type d | sort) >"$tmp/files"
cat >"$tmp/expected" <<'LIST'
./usr/bin/telvoro
./usr/bin/telvoro-gateway
./usr/bin/telvoro-send
./usr/share/applications/org.telvoro.telvoro.desktop
./usr/share/doc/telvoro/changelog.Debian.gz
./usr/share/doc/telvoro/copyright
./usr/share/icons/hicolor/128x128/apps/telvoro.png
./usr/share/icons/hicolor/16x16/apps/telvoro.png
./usr/share/icons/hicolor/24x24/apps/telvoro.png
./usr/share/icons/hicolor/256x256/apps/telvoro.png
./usr/share/icons/hicolor/32x32/apps/telvoro.png
./usr/share/icons/hicolor/48x48/apps/telvoro.png
./usr/share/icons/hicolor/64x64/apps/telvoro.png
./usr/share/icons/hicolor/scalable/apps/telvoro.svg
./usr/share/man/man1/telvoro-gateway.1.gz
./usr/share/man/man1/telvoro-send.1.gz
./usr/share/man/man1/telvoro.1.gz
./usr/share/metainfo/org.telvoro.telvoro.metainfo.xml
LIST
sort -o "$tmp/expected" "$tmp/expected"
# The web panel plugin, where the program looks for it: beside the
# libraries, relative to the executable.
if [ "$panel" = web-engine ]; then
    libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
    echo "./usr/$libdir/telvoro/telvoro-webpanel.so" >>"$tmp/expected"
    sort -o "$tmp/expected" "$tmp/expected"
    relative=$(realpath -m --relative-to="/usr/bin" "/usr/$libdir/telvoro")
    grep -qaF "$relative" "$tmp/root/usr/bin/telvoro" || fail "/usr/bin/telvoro does not look in $relative"
fi
diff -u "$tmp/expected" "$tmp/files" || fail "the package's file list differs (- expected, + packaged)"
for exe in telvoro telvoro-send telvoro-gateway; do
    [ -x "$tmp/root/usr/bin/$exe" ] || fail "/usr/bin/$exe is not executable"
done
# The packaged gateway runs from where the package puts it.
"$tmp/root/usr/bin/telvoro-gateway" --help >"$tmp/gateway-help" 2>&1 ||
    fail "telvoro-gateway --help: $(cat "$tmp/gateway-help")"
# The command-line sender too, without a display, and it links no Qt Widgets.
env -u DISPLAY -u WAYLAND_DISPLAY "$tmp/root/usr/bin/telvoro-send" --version >"$tmp/send-version" 2>&1 &&
    grep -qx "telvoro-send ${version%-*}" "$tmp/send-version" ||
    fail "telvoro-send --version: $(cat "$tmp/send-version")"
if command -v objdump >/dev/null 2>&1 && objdump -p "$tmp/root/usr/bin/telvoro-send" | grep -q 'NEEDED.*Widgets'; then
    fail "/usr/bin/telvoro-send links Qt Widgets"
fi

# The control fields: name, version, and libraries found by dpkg-shlibdeps.
dpkg-deb -f "$deb" Package Version Architecture Depends >"$tmp/control"
grep -qx "Package: telvoro" "$tmp/control" || fail "Package field: $(cat "$tmp/control")"
grep -qx "Version: $version" "$tmp/control" || fail "Version field is not $version"
grep -qx "Architecture: $arch" "$tmp/control" || fail "Architecture field is not $arch"
libs="libc6 libqt6core6 libqt6widgets6 libqt6network6"
[ "$panel" = web-engine ] && libs="$libs libqt6webenginewidgets6"
for lib in $libs; do
    grep "^Depends:" "$tmp/control" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $(grep '^Depends:' "$tmp/control")"
done

# The menu entry: from /usr/bin on every PATH, by name.
desktop="$tmp/root/usr/share/applications/org.telvoro.telvoro.desktop"
grep -qx "Exec=telvoro" "$desktop" || fail "menu entry: $(grep '^Exec=' "$desktop")"
grep -qx "Icon=telvoro" "$desktop" || fail "menu entry: $(grep '^Icon=' "$desktop")"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
    echo "note: desktop-file-validate is missing; the menu entry is not validated"
fi

metainfo="$tmp/root/usr/share/metainfo/org.telvoro.telvoro.metainfo.xml"
upstream=${version%-*}
grep -q "<release version=\"$upstream\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
    fail "metainfo release is not $upstream with a date: $(grep '<release' "$metainfo")"
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate --pedantic"
else
    echo "note: appstreamcli is missing (apt install appstream); the metainfo is not validated"
fi

# The placeholders of the past are gone: a maintainer of the project's own
# in the reserved .invalid domain, a machine-readable copyright file, a
# changelog for this version, manual pages that man can format.
dpkg-deb -f "$deb" Maintainer | grep -qx 'Telvoro developers <[a-z.]*@[a-z.]*\.invalid>' ||
    fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
copyright="$tmp/root/usr/share/doc/telvoro/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not machine-readable"
grep -qx 'License: GPL-3.0-or-later' "$copyright" || fail "copyright names no GPL-3.0-or-later"
gzip -dc "$tmp/root/usr/share/doc/telvoro/changelog.Debian.gz" | head -n 1 | grep -q "^telvoro ($version) " ||
    fail "changelog.Debian.gz does not start with $version"
for page in telvoro telvoro-send telvoro-gateway; do
    man -l -Tutf8 "$tmp/root/usr/share/man/man1/$page.1.gz" >"$tmp/man.txt" 2>"$tmp/man.err" </dev/null &&
        [ ! -s "$tmp/man.err" ] && grep -q "$page" "$tmp/man.txt" ||
        fail "man $page: $(cat "$tmp/man.err")"
done
if command -v lintian >/dev/null 2>&1; then
    # No error; each warning that stays is named, with why, in
    # lintian-allowed.txt.
    lintian --no-tag-display-limit --fail-on error "$deb" >"$tmp/lintian" 2>&1 ||
        fail "lintian: $(cat "$tmp/lintian")"
    unexpected=$(grep -E '^[EW]: ' "$tmp/lintian" | grep -v -E "$(grep -v -e '^#' -e '^$' "$(dirname "$0")/lintian-allowed.txt" | sed 's/^/ /; s/$/( |$)/' | paste -sd'|')" || true)
    [ -z "$unexpected" ] || fail "lintian tags that are not named in lintian-allowed.txt: $unexpected"
else
    echo "note: lintian is missing (apt install lintian); the package is not checked with it"
fi

# Another prefix, with characters the menu entry must escape: the entry
# names the program by its absolute path.
prefix="$tmp/other prefix \$HOME 100%"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install --prefix"; }
desktop="$prefix/share/applications/org.telvoro.telvoro.desktop"
# Quoted for the space; "$" escaped as \$ in the argument, and that
# backslash escaped again in the value; "%" doubled, and through env (see
# cmake/InstallDesktopEntry.cmake).
exec_path=$(printf '%s' "$prefix/bin/telvoro" | sed 's/\$/\\\\$/g; s/%/%%/g')
grep -qxF "Exec=env \"$exec_path\"" "$desktop" || fail "menu entry in $prefix: $(grep '^Exec=' "$desktop")"
grep -qxF "Icon=$prefix/share/icons/hicolor/256x256/apps/telvoro.png" "$desktop" ||
    fail "menu entry in $prefix: $(grep '^Icon=' "$desktop")"
[ -x "$prefix/bin/telvoro" ] || fail "$prefix/bin/telvoro is not there"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate in $prefix"
fi
# gio launch runs what the entry's Exec names: a stand-in for the program
# that notes its arguments proves the quoting.
if command -v gio >/dev/null 2>&1; then
    mv "$prefix/bin/telvoro" "$prefix/bin/telvoro.real"
    printf '#!/bin/sh\necho "started $# $0" >"%s"\n' "$tmp/launched" >"$prefix/bin/telvoro"
    chmod +x "$prefix/bin/telvoro"
    gio launch "$desktop" >"$tmp/gio.log" 2>&1 </dev/null || fail "gio launch: $(cat "$tmp/gio.log")"
    tries=0
    while [ ! -s "$tmp/launched" ] && [ "$tries" -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    grep -qxF "started 0 $prefix/bin/telvoro" "$tmp/launched" 2>/dev/null ||
        fail "gio launch did not start $prefix/bin/telvoro: $(cat "$tmp/launched" "$tmp/gio.log" 2>&1)"
    mv "$prefix/bin/telvoro.real" "$prefix/bin/telvoro"
else
    echo "note: gio is missing (apt install libglib2.0-bin); the menu entry is not launched"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb"): $(wc -l <"$tmp/files") files, menu entries for /usr and another prefix: ok"
