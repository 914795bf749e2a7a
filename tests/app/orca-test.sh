#!/bin/sh
# What a blind user hears: Orca runs headless in front of the real program,
# keys go in through XTEST and the test reads what Orca said from its debug
# log ("SPEECH OUTPUT: '…'"). A send delivered, one not sent, one whose
# outcome is unknown and a mailing of three must each be spoken, without the
# focus moving away from where the user left it; so must the groups window's
# rows and a tick.
# Usage: orca-test.sh <telvoro-testbuild>. Exits 77 (a skip) where Orca, its
# speech server or the accessibility bus are not installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$1
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher

for need in orca speech-dispatcher xdotool dbus-run-session; do
    if ! command -v "$need" >/dev/null 2>&1; then
        echo "SKIP: $need is not installed (Debian: orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng xdotool dbus)"
        exit 77
    fi
done
if [ ! -x "$launcher" ] || ! "$python" -c 'import pyatspi' 2>/dev/null; then
    echo "SKIP: no AT-SPI bus or Python binding here (Debian: at-spi2-core, python3-pyatspi)"
    exit 77
fi

if [ "${TELVORO_ORCA_INNER:-}" != 1 ]; then
    exec env TELVORO_ORCA_INNER=1 dbus-run-session -- sh "$here/tray-test.sh" sh "$0" "$program"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/telvoro-orca.XXXXXX")
launcher_pid=
orca_pid=
gateway_pid=
app_pid=
# Orca and its speech server ignore a plain TERM, and the server detaches:
# both are ended by their ids, the server found by its socket in Orca's home.
speech_pids() {
    for dir in /proc/[0-9]*; do
        if tr "\0" " " <"$dir/cmdline" 2>/dev/null | grep -q "speech-dispatcher.*$work/"; then
            basename "$dir"
        fi
    done
}
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null || true
    [ -n "$orca_pid" ] && kill -9 "$orca_pid" 2>/dev/null || true
    for pid in $(speech_pids); do kill -9 "$pid" 2>/dev/null || true; done
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    if [ -n "${TELVORO_ORCA_KEEP:-}" ]; then
        cp "$work/orca.log" "$TELVORO_ORCA_KEEP" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
    echo "FAIL: $1" >&2
    echo "--- what Orca said:" >&2
    grep -a "SPEECH OUTPUT" "$work/orca.log" >&2 || true
    echo "--- program log:" >&2
    cat "$work/program.log" >&2 || true
    echo "--- gateway log:" >&2
    cat "$work/gateway.log" >&2 || true
    exit 1
}

"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
launcher_pid=$!

# A home of Orca's own: its speech server writes to a null audio driver, so
# that it never waits on a sound card this machine does not have.
orca_home="$work/orca-home"
mkdir -p "$orca_home/.config/speech-dispatcher"
if [ -f /etc/speech-dispatcher/speechd.conf ]; then
    cp /etc/speech-dispatcher/speechd.conf "$orca_home/.config/speech-dispatcher/speechd.conf"
fi
echo 'AudioOutputMethod "libao"' >>"$orca_home/.config/speech-dispatcher/speechd.conf"
echo 'default_driver=null' >"$orca_home/.libao"
: >"$work/orca.log"
HOME="$orca_home" XDG_CONFIG_HOME="$orca_home/.config" XDG_DATA_HOME="$orca_home/.local/share" \
    XDG_CACHE_HOME="$orca_home/.cache" XDG_RUNTIME_DIR="$orca_home/run" LANG=C.UTF-8 LANGUAGE= \
    "$python" "$here/orca-run.py" "$work/orca.log" >"$work/orca.out" 2>&1 &
orca_pid=$!

said() {
    grep -a "SPEECH OUTPUT" "$work/orca.log" | sed -n "s/.*SPEECH OUTPUT: '\(.*\)' *{.*/\1/p"
}
# Waits until Orca has said a line matching the pattern (grep -E) after
# line number $2 of what it said, for at most $3 seconds (30); prints the
# line's number.
wait_said() {
    pattern=$1
    after=$2
    limit=$((${3:-30} * 10))
    tries=0
    while :; do
        line=$(said | awk -v after="$after" 'NR > after' | grep -n -E -m1 -- "$pattern" | cut -d: -f1 || true)
        if [ -n "$line" ]; then
            echo $((after + line))
            return 0
        fi
        tries=$((tries + 1))
        [ "$tries" -gt "$limit" ] && return 1
        sleep 0.1
    done
}
spoken() { said | wc -l; }

mkdir -p "$orca_home/run"
chmod 700 "$orca_home/run"
# Orca's start, and the program's below, took over 30 s beside other builds.
wait_said "Screen reader on" 0 120 >/dev/null || fail "Orca did not start"

"$python" "$here/orca-gateway.py" "$work/port" 200 500 drop 200 200 500 >"$work/gateway.log" 2>&1 &
gateway_pid=$!
tries=0
while [ ! -s "$work/port" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && fail "the gateway did not start"
    sleep 0.1
done

cp "$program" "$work/telvoro-testbuild"
printf 'Ivan\r\n\r\n\r\n\r\n\r\n' >"$work/profile.tvo"
# For the groups window: one entry, a group whose member left the book and
# an empty one.
printf 'Boris|Ivanov|7555|\r\n' >"$work/abooks.tvo"
printf 'Telvoro groups\t1\nG\tРодители\nM\t7444\nG\tУчителя\n' >"$work/groups.tvg"
cd "$work"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 TELVORO_TEST_GATEWAY="http://127.0.0.1:$(cat "$work/port")" \
    ./telvoro-testbuild >"$work/program.log" 2>&1 &
app_pid=$!
cd /

key() { xdotool key --delay 60 "$@"; }
type_text() { xdotool type --delay 40 "$1"; }

wait_said "Номер телефона" 0 120 >/dev/null || fail "the main window's phone box was not spoken"
sleep 1

# Fills the boxes from the phone box on and presses the send button with
# Enter, as a user coming from the program's home platform does.
send_from_phone_box() {
    type_text "$1"
    key Tab Tab ctrl+a
    type_text Ivan
    key Tab
    [ -n "${2:-}" ] && type_text "$2"
    key Tab
    wait_said "отправить сообщение адресату" "$(($(spoken) - 1))" >/dev/null || fail "the send button was not reached"
    mark=$(spoken)
    key Return
}

# The outcome, spoken once, and nothing between the press and it but the
# sending state: no focus change.
check_outcome() {
    outcome=$1
    at=$(wait_said "^(notification )?$outcome" "$mark") || fail "«$outcome» was not spoken"
    between=$(said | awk -v from="$mark" -v to="$at" 'NR > from && NR < to')
    if [ -n "$(printf '%s\n' "$between" | grep -v -E '^(notification )?сообщение отправляется|^return $|^$' || true)" ]; then
        fail "more than the sending state before «$outcome»: $between"
    fi
    sleep 1.5
    times=$(said | awk -v from="$mark" 'NR > from' | grep -c -E "^(notification )?$outcome" || true)
    [ "$times" = 1 ] || fail "«$outcome» was spoken $times times"
    if ! said | awk -v from="$mark" -v to="$at" 'NR > from && NR < to' | grep -q -E '^(notification )?сообщение отправляется'; then
        fail "the sending state was not spoken before «$outcome»"
    fi
    echo "spoken: $(said | sed -n "${at}p")"
}

# Delivered. The form is cleared after the 3 s hold and the phone box gets
# the focus, as it always did, after the outcome.
send_from_phone_box 7333 "Privet"
check_outcome "сообщение было успешно отправлено"
# The name box's text, heard whole as the box got the focus (Qt's empty
# attribute runs made Orca cut its last letter: "Iva selected.").
said | grep -q -x "Ivan selected\." || fail "the name box's text was not heard whole"
wait_said "Номер телефона" "$(spoken)" >/dev/null || fail "the phone box did not get the focus back after a delivery"

# Not sent: the failure stays, the focus stays on the button.
sleep 0.5
send_from_phone_box 7333
check_outcome "сообщение не отправлено"

# Unknown: pressed again on the same button.
mark=$(spoken)
key Return
check_outcome "исход неизвестен"

# The journal and back: the focus returns to the send button that had it.
mark=$(spoken)
key ctrl+j
wait_said "Поиск" "$mark" >/dev/null || fail "the journal did not open in its search box"
sleep 0.5
mark=$(spoken)
key Escape
wait_said "отправить сообщение адресату push button" "$mark" >/dev/null ||
    fail "the focus did not return to the send button after the journal closed"
echo "spoken: back on the send button after Ctrl+J, Escape"

# The groups window opens on its first group; Down is heard in the groups
# list (the members' list filled anew beside it is not read); Tab reaches
# the member the list is on; a tick is said once, the focus kept.
mark=$(spoken)
key ctrl+g
wait_said "^Родители \(1\)" "$mark" >/dev/null || fail "the groups window did not open on its first group"
sleep 0.5
mark=$(spoken)
key Down
wait_said "^Учителя \(0\)" "$mark" >/dev/null || fail "Down in the groups list was not heard"
sleep 1
if said | awk -v from="$mark" 'NR > from' | grep -q "Абоненты группы"; then
    fail "Down in the groups list read the members' list"
fi
mark=$(spoken)
key Tab Tab Tab Tab Tab
wait_said "^Boris Ivanov — 7555" "$mark" >/dev/null || fail "Tab into the members' list did not reach its row"
sleep 0.5
mark=$(spoken)
key space
wait_said "^notification в группе" "$mark" >/dev/null || fail "the tick was not spoken"
sleep 1.5
times=$(said | awk -v from="$mark" 'NR > from' | grep -c "^notification в группе" || true)
[ "$times" = 1 ] || fail "the tick was spoken $times times"
echo "spoken: the groups window's rows and a tick"
mark=$(spoken)
key Escape
wait_said "отправить сообщение адресату push button" "$mark" >/dev/null ||
    fail "the focus did not return to the send button after the groups window closed"

# A mailing of three: the mailing window opens in its number box, Enter
# adds each number, Alt with the key in "отправить"'s letter's place sends.
mark=$(spoken)
key ctrl+m
wait_said "Номер:" "$mark" >/dev/null || fail "the mailing window did not open in its number box"
for number in 7001 7002 7003; do
    type_text "$number"
    key Return
done
sleep 0.5
mark=$(spoken)
key alt+j
end_at=$(wait_said "^(notification )?Рассылка закончена: .* 2, не отправлено 1" "$mark") ||
    fail "the mailing's end was not spoken"
# The progress is the window's title, which Orca reads out as it changes.
said | awk -v from="$mark" -v to="$end_at" 'NR > from && NR <= to' | grep -q -E "^Рассылка: [0-9] из 3 dialog" ||
    fail "the mailing's progress was not spoken"
times=$(said | grep -c -E "^(notification )?Рассылка закончена" || true)
[ "$times" = 1 ] || fail "the mailing's end was spoken $times times"
echo "spoken: $(said | sed -n "${end_at}p")"

echo "--- what Orca said:"
said
exit 0
