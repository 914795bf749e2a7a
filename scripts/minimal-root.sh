#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks scripts/debian-packages.txt against a minimal Debian 12 root, as
# root (Debian 12, mmdebstrap):
#
#   ./scripts/minimal-root.sh [a .deb to install and purge there]
#
# 1. makes a minbase bookworm root in build-minroot/root from the Debian
#    mirror this machine's apt uses;
# 2. copies the project's tracked files into it and runs
#    scripts/install-deps.sh there: the list must install;
# 3. configures the ci preset there, tests included: the list must be
#    enough for CMake to find everything;
# 4. installs the .deb (the argument, or one built there with
#    scripts/package.sh) with "apt install ./…deb", starts
#    telvoro-gateway --help from /usr/bin, checks it with lintian (no error),
#    and removes it with
#    "apt purge telvoro": nothing of the package may stay behind.
# Prints the time of each step. TELVORO_MINROOT_DIR moves build-minroot.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${TELVORO_MINROOT_DIR:-$top/build-minroot}
deb=${1:-}
[ -z "$deb" ] || deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")

say() { echo "minimal-root.sh: $*"; }
die() {
    echo "minimal-root.sh: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || die "run it as root (chroot and mounts)"
if ! command -v mmdebstrap >/dev/null 2>&1; then
    say "installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq </dev/null
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends mmdebstrap </dev/null
fi

# The Debian mirror this machine uses (deb822 or one-line form).
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)[[:space:]]*$/\1/p' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(sed -n 's/^deb[[:space:]]\{1,\}\(http[^[:space:]]*\/debian\)[[:space:]].*/\1/p' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
security=$(printf '%s' "$mirror" | sed 's|/debian$|/debian-security|')

step() {
    now=$(date +%s)
    say "$1: $((now - step_start)) s"
    step_start=$now
}

root=$out/root
rm -rf "$root"
mkdir -p "$out"
step_start=$(date +%s)
all_start=$step_start
say "making a minimal bookworm root from $mirror"
mmdebstrap --variant=minbase --mode=root --quiet bookworm "$root" \
    "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
    "deb $security bookworm-security main" >"$out/mmdebstrap.log" 2>&1 ||
    {
        cat "$out/mmdebstrap.log" >&2
        die "mmdebstrap failed"
    }
step "minimal root ($(du -sh "$root" | cut -f1))"

# The project's files (tracked and new, not ignored), as they stand in the work tree.
mkdir -p "$root/src/telvoro"
(cd "$top" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --no-recursion) | tar -C "$root/src/telvoro" -xf -
[ -z "$deb" ] || cp "$deb" "$root/src/"

# Everything runs in a private mount namespace: /proc and /dev vanish with it.
cat >"$root/src/check.sh" <<'CHECK'
set -eu
cd /src/telvoro
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
t=$(date +%s)
lap() { n=$(date +%s); echo "minimal-root.sh: $1: $((n - t)) s"; t=$n; }
./scripts/install-deps.sh >/src/install-deps.log 2>&1 || { tail -n 30 /src/install-deps.log; exit 1; }
lap "scripts/install-deps.sh ($(dpkg-query -W -f='.\n' | wc -l) packages installed)"
cmake --preset ci >/src/configure.log 2>&1 || { cat /src/configure.log; exit 1; }
lap "configure of the ci preset"
deb=$(ls /src/*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
    TELVORO_JOBS=${TELVORO_JOBS:-8} ./scripts/package.sh http://sms.example.net >/src/package.log 2>&1 ||
        { tail -n 30 /src/package.log; exit 1; }
    deb=$(ls /src/telvoro/build-pkg/telvoro_*.deb)
    lap "scripts/package.sh"
fi
lintian --fail-on error "$deb" >/src/lintian.log 2>&1 || { cat /src/lintian.log; exit 1; }
lap "lintian $(basename "$deb"): $(grep -c '^E: ' /src/lintian.log) errors, warnings: $(grep '^W: ' /src/lintian.log | cut -d' ' -f3 | sort -u | tr '\n' ' ')"
before=$(mktemp)
find / -xdev \( -path /src -o -path /proc -o -path /var/cache -o -path /var/lib/apt/lists -o -path /tmp \) -prune -o -print |
    sort >"$before"
apt-get install -y -qq "$deb" >/src/apt-install.log 2>&1 || { cat /src/apt-install.log; exit 1; }
[ -x /usr/bin/telvoro ] || { echo "no /usr/bin/telvoro after apt install"; exit 1; }
/usr/bin/telvoro-gateway --help >/dev/null
ls /usr/share/doc/telvoro/copyright /usr/share/man/man1/telvoro.1.gz >/dev/null
apt-get purge -y -qq telvoro >/src/apt-purge.log 2>&1 || { cat /src/apt-purge.log; exit 1; }
after=$(mktemp)
find / -xdev \( -path /src -o -path /proc -o -path /var/cache -o -path /var/lib/apt/lists -o -path /tmp \) -prune -o -print |
    sort >"$after"
left=$(comm -13 "$before" "$after" | grep -v -e '^/var/log/' -e '^/var/lib/dpkg/' -e '^/var/lib/apt/' || true)
if [ -n "$left" ]; then
    echo "left behind by apt purge telvoro:"
    echo "$left"
    exit 1
fi
dpkg-query -W telvoro >/dev/null 2>&1 && { echo "telvoro still known to dpkg after purge"; exit 1; }
lap "apt install ./$(basename "$deb"), telvoro-gateway --help, apt purge telvoro: clean"
CHECK
unshare -m --propagation private sh -c '
    set -e
    mount -t proc proc "$1/proc"
    mount --rbind /dev "$1/dev"
    cp /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
    exec chroot "$1" env TELVORO_JOBS="${TELVORO_JOBS:-8}" PATH=/usr/sbin:/usr/bin:/sbin:/bin sh /src/check.sh
' sh "$root"
step_start=$all_start
step "all steps"
