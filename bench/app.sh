#!/usr/bin/env bash
# The app's figures beside their yardsticks, in one run. Run under the test services (an X
# server, a session bus, the secret service):
#   tests/with-services bench/app.sh [build/dev]
#
# - start: from launch to the first shown window, beside a bare Qt Widgets program;
# - latency: from `vantorel-phone send` handing a scan to its socket to the first key press
#   arriving in the focused X11 window (no typing delay, notices off), beside the bare
#   receiver's scan round trip;
# - memory: resident after 10 idle seconds with one paired phone connected, beside the bare
#   program after 10 idle seconds;
# - on Wayland, when the runner started its Wayland session (VANTOREL_WAYLAND=1): the app on
#   Xwayland typing through the desktop portal into a native Wayland window, the same latency
#   (beside the X11 figure and the bare round trip above), split at the portal (the stand-in of
#   the tests notes when each key call reaches it), beside the compositor alone (a key sent
#   straight to mutter's own remote desktop, bench/compositor-keys.py); then one scan of 2,000
#   ASCII characters: whether it arrives intact, and how many characters a second.
# SCANS (200), PAUSE_MS between scans (250, under the default 5 scans a second), RUNS of the
# start figure (15), IDLE_SECONDS (10) and ROUNDTRIP_REPETITIONS (5) may be set; the tests run it
# small, so that it keeps working. Exit status 77: the services it needs are not there.
set -euo pipefail
build=${1:-build/dev}
app=$build/app/vantorel
bare=$build/bench/bench-bare-window
listener=$build/bench/bench-key-listener
phone=$build/tools/vantorel-phone
roundtrip=$build/bench/bench_ReceiverRoundTripBench
wayland_target=$build/tests/support/wayland/wayland-target-window
runs=${RUNS:-15}
scans=${SCANS:-200}
pause_ms=${PAUSE_MS:-250}
idle=${IDLE_SECONDS:-10}
repetitions=${ROUNDTRIP_REPETITIONS:-5}
[ -n "${DISPLAY:-}" ] || { echo "app bench: no X11 display" >&2; exit 77; }
if [ -n "${VANTOREL_TEST_SERVICES+set}" ] && [[ ",$VANTOREL_TEST_SERVICES," != *,secrets,* ]]; then
    echo "app bench: no Secret Service" >&2
    exit 77
fi
for program in "$app" "$bare" "$listener" "$phone" "$roundtrip"; do
    [ -x "$program" ] || { echo "app bench: $program is not built (make build)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }
fail() { echo "app bench: $*" >&2; exit 1; }

# Waits until the command succeeds, for at most $1 seconds.
until_ok() {
    local limit=$1; shift
    local deadline=$(( $(now_ms) + limit * 1000 ))
    until "$@"; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.02
    done
}

# A user's own folders, who has been through the welcome and seen the first-close notice.
sandbox() {
    local folder
    folder=$(mktemp -d -p "$work")
    mkdir -p "$folder/home" "$folder/config/dev.uzuvazi.vidurido.mac"
    echo "{\"closeNoticeShown\": true, \"welcomeCompleted\": true${1:-}}" \
        >"$folder/config/dev.uzuvazi.vidurido.mac/settings.json"
    echo "$folder"
}

# Starts a program in a sandbox's folders, in the background.
launch() {
    local folder=$1 program=$2
    HOME=$folder/home XDG_CONFIG_HOME=$folder/config XDG_DATA_HOME=$folder/data \
        XDG_STATE_HOME=$folder/state XDG_CACHE_HOME=$folder/cache QT_QPA_PLATFORM=xcb \
        "$program" >"$folder/out.log" 2>&1 &
}

window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
shown() { [ -n "$(window_named "$1")" ]; }
# Resident kB, then how much of it is anonymous and how much file pages (libraries, fonts).
resident() {
    awk '/^VmRSS/ {r = $2} /^RssAnon/ {a = $2} /^RssFile/ {f = $2} /^RssShmem/ {m = $2}
         END {printf "%s kB (anonymous %s, files %s, shared memory %s)", r, a, f, m}' "/proc/$1/status"
}
stop() { kill -TERM "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# Milliseconds from launch until the program's window shows.
start_ms() {
    local folder begin pid elapsed
    folder=$(sandbox)
    begin=$(now_ms)
    launch "$folder" "$1"
    pid=$!
    until_ok 30 shown Vantorel || fail "$(basename "$1") showed no window"
    elapsed=$(( $(now_ms) - begin ))
    stop "$pid"
    echo "$elapsed"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# The value at the given percentile, nearest rank.
percentile() { sort -n | awk -v p="$1" '{a[NR]=$1} END {r=int((p*NR+99)/100); if (r<1) r=1; print a[r]}'; }

# ---- start to the first shown window
for program in "$bare" "$app"; do
    times=$(for _ in $(seq "$runs"); do start_ms "$program"; done)
    printf '%-22s start to window: median %s ms over %s runs\n' "$(basename "$program")" \
        "$(echo "$times" | median)" "$runs"
done

# ---- a paired phone: through the app's own windows, as a user pairs one. Typing without
# delays; the heads-up panel, the notices and the scan sound off.
folder=$(sandbox ', "typingSpeed": "fast", "notice": "off", "hudMode": "never", "soundStyle": "off"')
launch "$folder" "$app"
app_pid=$!
pids+=("$app_pid")
until_ok 30 shown Vantorel || fail "the app showed no window"
xdotool windowfocus "$(window_named Vantorel)"
sleep 0.3
xdotool key ctrl+n
until_ok 20 shown "Pair iPhone" || fail "Pair iPhone… opened no pairing sheet"
copy_link() {
    local sheet
    sheet=$(window_named "Pair iPhone")
    eval "$(xdotool getwindowgeometry --shell "$sheet" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/local \1=/p')"
    # Copy Link leads the sheet's footer row.
    xdotool mousemove --sync $(( X + 44 )) $(( Y + HEIGHT - 28 )) click 1
    sleep 0.2
    link=$(xclip -o -selection clipboard 2>/dev/null || true)
    [[ $link == vantorel:* ]]
}
until_ok 20 copy_link || fail "Copy Link put no link on the clipboard"
phone_folder=$work/phone
"$phone" --folder "$phone_folder" pair --address 127.0.0.1 "$link" >"$work/pair.out" 2>&1 &
pair_pid=$!
until_ok 20 grep -q '^code ' "$work/pair.out" || fail "the phone showed no code: $(cat "$work/pair.out")"
code=$(awk '/^code / {print $2}' "$work/pair.out")
until_ok 20 shown "Allow iPhone" || fail "no approval window"
approval=$(window_named "Allow iPhone")
xdotool windowfocus "$approval"
sleep 0.3
xdotool type --delay 30 "$code"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$approval" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/\1=/p')"
# Allow closes the footer on the right.
xdotool mousemove --sync $(( X + WIDTH - 64 )) $(( Y + HEIGHT - 40 )) click 1
wait "$pair_pid" || fail "pairing failed: $(cat "$work/pair.out")"
# The sheet closes itself 2 s after the pairing.
until_ok 20 bash -c "! xdotool search --onlyvisible --name '^Pair iPhone\$' >/dev/null 2>&1" ||
    fail "the pairing sheet stayed open"

# ---- the latency a user feels
"$listener" >"$work/keys" 2>&1 &
listener_pid=$!
pids+=("$listener_pid")
until_ok 10 grep -q '^ready ' "$work/keys" || fail "the key listener did not start"
codes=$(seq -f 'S%06g' 1 "$scans")
# shellcheck disable=SC2086
"$phone" --folder "$phone_folder" send --address 127.0.0.1 --times --pause "$pause_ms" $codes \
    >"$work/sent" 2>&1 || fail "sending failed: $(tail -1 "$work/sent")"
sleep 0.5
typed=$(awk -F'\t' '$3 == "typed"' "$work/sent" | wc -l)
[ "$typed" -eq "$scans" ] || fail "$typed of $scans scans were typed: $(grep -v typed "$work/sent" | head -3)"
# A scan's first key press is the first after the previous scan's Return.
awk '$1 != "ready" && (first || $2 == "Return") { if (first) print $1; first = ($2 == "Return") }
     BEGIN { first = 1 }' "$work/keys" >"$work/firsts"
[ "$(wc -l <"$work/firsts")" -eq "$scans" ] ||
    fail "$(wc -l <"$work/firsts") scans reached the focused window, not $scans"
paste <(cut -f1 "$work/sent") "$work/firsts" | awk '{ printf "%.3f\n", ($2 - $1) / 1e6 }' >"$work/latency"
awk '$1 < 0 { bad = 1 } END { exit bad }' "$work/latency" || fail "a key arrived before its scan was sent"
printf '%-22s send to first key press: median %s ms, p99 %s ms over %s scans\n' "vantorel" \
    "$(median <"$work/latency")" "$(percentile 99 <"$work/latency")" "$scans"
bare_trips=$("$roundtrip" --benchmark_filter='^BM_ReceiverScanRoundTrip(FileLedger)?/' \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median / { name = $1; sub(/\/.*/, "", name); for (i = 1; i <= NF; ++i) if ($i ~ /^median_us=/) {
        sub(/median_us=/, "", $i); printf "%-34s scan round trip: median %.3f ms\n", name, counter($i) / 1000 } }
        # Google Benchmark writes a counter with an SI suffix: "3.52k" is 3520.
        function counter(v,  s) { s = index("num kMG", substr(v, length(v)))
            return s ? substr(v, 1, length(v) - 1) * 10 ^ (3 * (s - 4)) : v + 0 }')
[ "$(echo "$bare_trips" | grep -c 'round trip')" -eq 2 ] || fail "the bare receiver's round trips were not measured"
echo "$bare_trips"

# A scan's first key press is the first after the previous scan's Return, in a key file of
# "NANOSECONDS KEY" lines; writes the latencies of the scans in $1 (`send --times` output).
latencies() {
    awk '$1 != "ready" && (first || $2 == $3) { if (first) print $1; first = ($2 == $3) }
         BEGIN { first = 1 }' "$2" | sed 's/ .*//' >"$work/firsts"
    [ "$(wc -l <"$work/firsts")" -eq "$scans" ] ||
        fail "$(wc -l <"$work/firsts") scans reached the focused window, not $scans"
    paste <(cut -f1 "$1") "$work/firsts" | awk '{ printf "%.3f\n", ($2 - $1) / 1e6 }' >"$work/latency"
    awk '$1 < 0 { bad = 1 } END { exit bad }' "$work/latency" || fail "a key arrived before its scan was sent"
}

# For each time in $1 (first column), the first time in $2 (first column) at or after it.
firsts_after() {
    awk 'NR == FNR { sent[++n] = $1; next } $1 ~ /^[0-9]+$/ { seen[++m] = $1 }
         END { j = 1; for (i = 1; i <= n; i++) { while (j <= m && seen[j] < sent[i]) j++; if (j > m) exit 1; print seen[j] } }' \
        "$1" "$2" || fail "not every send in $1 was followed by one in $2"
}
portal_control() {
    dbus-send --session --print-reply --dest=dev.uzuvazi.vidurido.test.Portal /dev/uzuvazi/vidurido/test/Portal \
        "dev.uzuvazi.vidurido.test.Portal.$1" "${@:2}" >/dev/null
}

# ---- the same on Wayland: the app started again in the Wayland session with the same folders
# (the phone stays paired), its earlier grant restored by the portal at start
if [ -n "${VANTOREL_WAYLAND_DISPLAY:-}" ]; then
    [ -x "$wayland_target" ] || fail "$wayland_target is not built (make build)"
    stop "$app_pid"
    settings=$folder/config/dev.uzuvazi.vidurido.mac/settings.json
    python3 - "$settings" <<'PY' || fail "cannot seed the Wayland settings"
import json, sys
path = sys.argv[1]
settings = json.load(open(path))
settings.update({"remoteDesktopGranted": True, "maxCodeLength": 4096})
json.dump(settings, open(path, "w"))
PY
    in_wayland() {
        WAYLAND_DISPLAY=$VANTOREL_WAYLAND_DISPLAY DISPLAY=$VANTOREL_XWAYLAND_DISPLAY \
            XAUTHORITY=$VANTOREL_XWAYLAND_AUTHORITY XDG_SESSION_TYPE=wayland "$@"
    }
    in_wayland launch "$folder" "$app"
    app_pid=$!
    pids+=("$app_pid")
    until_ok 30 in_wayland shown Vantorel || fail "the app showed no window on Xwayland"
    # The window comes after the app, so that it has the keyboard; it answers "text" on stdin.
    mkfifo "$work/target.in"
    in_wayland env QT_QPA_PLATFORM=wayland "$wayland_target" --keys "$work/wkeys" \
        <"$work/target.in" >"$work/target.out" 2>"$work/target.err" &
    pids+=("$!")
    exec 7>"$work/target.in"
    until_ok 20 grep -q '^ready ' "$work/target.out" || fail "the Wayland window did not get the keyboard: $(cat "$work/target.err")"
    # The portal restores the grant a moment after the start: until then scans are refused.
    warmed_up() {
        "$phone" --folder "$phone_folder" send --address 127.0.0.1 W0 2>&1 | grep -q $'\ttyped'
    }
    until_ok 20 warmed_up || fail "the app did not type on Wayland: $(cat "$work/target.err")"
    sleep 0.5
    echo clear >&7
    until_ok 5 grep -q '^cleared' "$work/target.out" || fail "the Wayland window did not clear"
    : >"$work/wkeys"
    # The stand-in portal notes when each key call reaches it: the app's share of the figure.
    portal_control RecordKeyTimes "string:$work/pkeys" || fail "the stand-in portal does not note its key calls"
    # shellcheck disable=SC2086
    "$phone" --folder "$phone_folder" send --address 127.0.0.1 --times --pause "$pause_ms" $codes \
        >"$work/wsent" 2>&1 || fail "sending failed on Wayland: $(tail -1 "$work/wsent")"
    sleep 0.5
    portal_control RecordKeyTimes "string:"
    typed=$(awk -F'\t' '$3 == "typed"' "$work/wsent" | wc -l)
    [ "$typed" -eq "$scans" ] || fail "$typed of $scans scans were typed on Wayland: $(grep -v typed "$work/wsent" | head -3)"
    # Qt's key code of Return.
    awk '{ print $1, $2, "1000004" }' "$work/wkeys" >"$work/wkeys.marked"
    latencies "$work/wsent" "$work/wkeys.marked"
    printf '%-22s send to first key press on Wayland: median %s ms, p99 %s ms over %s scans\n' "vantorel" \
        "$(median <"$work/latency")" "$(percentile 99 <"$work/latency")" "$scans"
    # Of that: the phone's send to the first key call reaching the portal (the app and the bus),
    # and the rest, the portal and the compositor up to the key in the window.
    firsts_after "$work/wsent" "$work/pkeys" >"$work/pfirsts"
    paste <(cut -f1 "$work/wsent") "$work/pfirsts" | awk '{ printf "%.3f\n", ($2 - $1) / 1e6 }' >"$work/platency"
    paste "$work/pfirsts" "$work/firsts" | awk '{ printf "%.3f\n", ($2 - $1) / 1e6 }' >"$work/rlatency"
    printf '%-22s   of which send to the portal'"'"'s first key call: median %s ms; from there to the key: median %s ms\n' \
        "vantorel" "$(median <"$work/platency")" "$(median <"$work/rlatency")"
    # The compositor alone: a key sent straight to mutter's own remote desktop, no portal, no app.
    echo clear >&7
    sleep 0.2
    : >"$work/wkeys"
    in_wayland /usr/bin/python3 "$(dirname "$0")/compositor-keys.py" "$scans" "$pause_ms" >"$work/csent" ||
        fail "could not send keys straight to mutter"
    sleep 0.5
    firsts_after "$work/csent" "$work/wkeys" >"$work/cfirsts"
    paste "$work/csent" "$work/cfirsts" | awk '{ printf "%.3f\n", ($2 - $1) / 1e6 }' >"$work/clatency"
    printf '%-22s key call to key press on Wayland: median %s ms, p99 %s ms over %s keys\n' "mutter alone" \
        "$(median <"$work/clatency")" "$(percentile 99 <"$work/clatency")" "$scans"

    echo clear >&7
    sleep 0.2
    : >"$work/wkeys"
    long=$(printf 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.%.0s' $(seq 32) | cut -c1-2000)
    "$phone" --folder "$phone_folder" send --address 127.0.0.1 "$long" >"$work/wlong" 2>&1 ||
        fail "the long scan failed: $(tail -1 "$work/wlong")"
    grep -q $'\ttyped' "$work/wlong" || fail "the long scan was not typed: $(cat "$work/wlong")"
    arrived() {
        echo text >&7
        sleep 0.2
        grep -qxF "text=$long\\n" "$work/target.out"
    }
    until_ok 10 arrived || fail "the 2,000 characters did not arrive intact: $(tail -c 200 "$work/target.out")"
    awk 'NR == 1 { first = $1 } NR == 2000 { printf "%-22s 2,000 ASCII characters on Wayland: intact, %.0f characters a second\n",
         "vantorel", 1999 / (($1 - first) / 1e9) }' "$work/wkeys"
    exec 7>&-
fi

# ---- resident memory after 10 idle seconds with one paired phone connected: the app started
# afresh in the same folders, so the scans above leave nothing behind
stop "$app_pid"
launch "$folder" "$app"
app_pid=$!
pids+=("$app_pid")
until_ok 30 shown Vantorel || fail "the app showed no window when started again"
"$phone" --folder "$phone_folder" send --address 127.0.0.1 --stay $((idle + 5)) S999999 >"$work/stay" 2>&1 &
stay_pid=$!
pids+=("$stay_pid")
until_ok 10 grep -q 'S999999' "$work/stay" || fail "the phone did not connect: $(cat "$work/stay")"
sleep "$idle"
printf '%-22s resident after %s idle s, one phone connected: %s\n' vantorel "$idle" "$(resident "$app_pid")"
stop "$stay_pid"
stop "$app_pid"
bare_folder=$(sandbox)
launch "$bare_folder" "$bare"
bare_pid=$!
pids+=("$bare_pid")
until_ok 30 shown Vantorel || fail "the bare program showed no window"
sleep "$idle"
printf '%-22s resident after %s idle s: %s\n' "$(basename "$bare")" "$idle" "$(resident "$bare_pid")"
