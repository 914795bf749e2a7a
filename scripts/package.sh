#!/bin/sh
# Builds the Debian package of Telvoro for one gateway:
#     ./scripts/package.sh http://sms.example.net
# installs what is missing, builds a release in build-pkg/ and leaves
# build-pkg/telvoro_<version>_<arch>.deb there, for
#     sudo apt install ./build-pkg/telvoro_<version>_<arch>.deb
set -eu
if [ $# -ne 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
    echo "usage: $0 <gateway>   e.g. $0 http://sms.example.net (http://, https:// or host:port)" >&2
    exit 2
fi
gateway=$1
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/install-deps.sh"

build="$top/build-pkg"
# Debian's own compiler and linker flags, hardening included (stack
# protector, _FORTIFY_SOURCE, relro and bindnow).
DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_BUILD_MAINT_OPTIONS
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DTELVORO_GATEWAY="$gateway" -DTELVORO_BUILD_TESTS=OFF -DTELVORO_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel ${TELVORO_JOBS:+"$TELVORO_JOBS"}
rm -f "$build"/telvoro_*.deb
(cd "$build" && cpack -G DEB -B "$build")
rm -rf "$build/_CPack_Packages"
deb=$(ls "$build"/telvoro_*.deb)
echo
echo "Built $deb for the gateway $gateway."
echo "Install it with:  sudo apt install $deb"
echo "Remove it with:   sudo apt purge telvoro"
