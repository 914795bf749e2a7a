#!/bin/sh
# Builds the Debian package from a build tree, unpacks it into a temporary
# root with dpkg -x and checks what it holds: the file list, the menu entry,
# the metainfo and the computed dependencies. Then installs the same build
# with cmake --install into another prefix and checks its menu entry.
# Usage: package-test.sh <build dir> <version> web-engine|light-panel.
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
./usr/share/applications/telvoro.desktop
./usr/share/icons/hicolor/128x128/apps/telvoro.png
./usr/share/icons/hicolor/16x16/apps/telvoro.png
./usr/share/icons/hicolor/24x24/apps/telvoro.png
./usr/share/icons/hicolor/256x256/apps/telvoro.png
./usr/share/icons/hicolor/32x32/apps/telvoro.png
./usr/share/icons/hicolor/48x48/apps/telvoro.png
./usr/share/icons/hicolor/64x64/apps/telvoro.png
./usr/share/icons/hicolor/scalable/apps/telvoro.svg
./usr/share/metainfo/org.telvoro.Telvoro.metainfo.xml
LIST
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
for exe in telvoro telvoro-gateway; do
    [ -x "$tmp/root/usr/bin/$exe" ] || fail "/usr/bin/$exe is not executable"
done
# The packaged gateway runs from where the package puts it.
"$tmp/root/usr/bin/telvoro-gateway" --help >"$tmp/gateway-help" 2>&1 ||
    fail "telvoro-gateway --help: $(cat "$tmp/gateway-help")"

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
desktop="$tmp/root/usr/share/applications/telvoro.desktop"
grep -qx "Exec=telvoro" "$desktop" || fail "menu entry: $(grep '^Exec=' "$desktop")"
grep -qx "Icon=telvoro" "$desktop" || fail "menu entry: $(grep '^Icon=' "$desktop")"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
    echo "note: desktop-file-validate is missing; the menu entry is not validated"
fi

metainfo="$tmp/root/usr/share/metainfo/org.telvoro.Telvoro.metainfo.xml"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
else
    echo "note: appstreamcli is missing (apt install appstream); the metainfo is not validated"
fi

# Another prefix, with characters the menu entry must escape: the entry
# names the program by its absolute path.
prefix="$tmp/other prefix \$HOME"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install --prefix"; }
desktop="$prefix/share/applications/telvoro.desktop"
# Quoted for the space; "$" escaped as \$ in the argument, and that
# backslash escaped again in the value.
exec_path=$(printf '%s' "$prefix/bin/telvoro" | sed 's/\$/\\\\$/g')
grep -qxF "Exec=\"$exec_path\"" "$desktop" || fail "menu entry in $prefix: $(grep '^Exec=' "$desktop")"
grep -qxF "Icon=$prefix/share/icons/hicolor/256x256/apps/telvoro.png" "$desktop" ||
    fail "menu entry in $prefix: $(grep '^Icon=' "$desktop")"
[ -x "$prefix/bin/telvoro" ] || fail "$prefix/bin/telvoro is not there"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate in $prefix"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb"): $(wc -l <"$tmp/files") files, menu entries for /usr and another prefix: ok"
