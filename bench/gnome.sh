#!/usr/bin/env bash
# Typing speed on the real GNOME stack beside its yardsticks, in one run: characters a second for
# one scan of 2,000 printable ASCII characters, and whether it arrived exact, typed by the app
#   - through GNOME's real portal (xdg-desktop-portal, xdg-desktop-portal-gnome, gnome-shell),
#     its dialog answered over the accessibility bus;
#   - through the stand-in portal of the tests (headless mutter),
# and sent straight to mutter's own remote desktop session (bench/mutter-type.py: each key call's
# reply awaited, as the stand-in forwards them), into a native window (GTK 4 on GNOME, Qt on
# the stand-in's mutter) and an X window on each one's Xwayland. Run it under the test services
# with both Wayland sessions:
#   VANTOREL_WAYLAND=1 tests/with-services bench/gnome.sh [build/dev]
# SPEEDS (the app's typing speeds to measure, "normal" by default; e.g. "fast normal careful").
# Exit status 77: the services it needs are not there.
set -euo pipefail
build=${1:-build/dev}
here=$(cd "$(dirname "$0")" && pwd)
sources=$(dirname "$here")
app=$build/app/vantorel
phone=$build/tools/vantorel-phone
qt_target=$build/tests/support/wayland/wayland-target-window
gtk_target=$sources/tests/support/wayland/gtk-target.py
answerer=$sources/tests/support/wayland/portal-dialog.py
speeds=${SPEEDS:-normal}
[ -n "${DISPLAY:-}" ] || { echo "gnome bench: no X11 display" >&2; exit 77; }
[ -n "${VANTOREL_GNOME_BUS:-}" ] && [ -n "${VANTOREL_WAYLAND_DISPLAY:-}" ] || {
    echo "gnome bench: needs both Wayland sessions of VANTOREL_WAYLAND=1 tests/with-services${VANTOREL_GNOME_PROBLEM:+ (GNOME: $VANTOREL_GNOME_PROBLEM)}" >&2
    exit 77
}
for program in "$app" "$phone" "$qt_target"; do
    [ -x "$program" ] || { echo "gnome bench: $program is not built (make build)" >&2; exit 1; }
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
fail() { echo "gnome bench: $*" >&2; exit 1; }
until_ok() {
    local limit=$1; shift
    local deadline=$(( $(now_ms) + limit * 1000 ))
    until "$@"; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.02
    done
}
stop() { kill -TERM "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# The two sessions' environments, as commands that run the rest in them: `env` hands its process
# on, so that a program started in the background through one is the job stop() ends.
gnome_env=(env -u AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS="$VANTOREL_GNOME_BUS"
    XDG_RUNTIME_DIR="$VANTOREL_GNOME_RUNTIME_DIR" WAYLAND_DISPLAY="$VANTOREL_GNOME_WAYLAND_DISPLAY"
    DISPLAY="$VANTOREL_GNOME_XWAYLAND_DISPLAY" XAUTHORITY="$VANTOREL_GNOME_XWAYLAND_AUTHORITY"
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME)
standin_env=(env WAYLAND_DISPLAY="$VANTOREL_WAYLAND_DISPLAY" DISPLAY="$VANTOREL_XWAYLAND_DISPLAY"
    XAUTHORITY="$VANTOREL_XWAYLAND_AUTHORITY" XDG_SESSION_TYPE=wayland)
in_gnome() { "${gnome_env[@]}" "$@"; }
in_standin() { "${standin_env[@]}" "$@"; }

# A user's own folders, through the welcome, typing at speed $2 into whatever is in front.
sandbox() {
    local folder=$work/$1
    mkdir -p "$folder/home" "$folder/config/dev.uzuvazi.vidurido.mac"
    echo '{"closeNoticeShown": true, "welcomeCompleted": true, "notice": "off", "hudMode": "never",
           "soundStyle": "off", "maxCodeLength": 4096}' >"$folder/config/dev.uzuvazi.vidurido.mac/settings.json"
    echo "$folder"
}
set_setting() { # FOLDER KEY JSON
    /usr/bin/python3 - "$1/config/dev.uzuvazi.vidurido.mac/settings.json" "$2" "$3" <<'PY'
import json, sys
path, key, value = sys.argv[1:]
settings = json.load(open(path))
settings[key] = json.loads(value)
json.dump(settings, open(path, "w"))
PY
}
launch() { # FOLDER [ENV-WRAPPER...]: the app in the background, its pid in $launched
    local folder=$1; shift
    "$@" env HOME="$folder/home" XDG_CONFIG_HOME="$folder/config" XDG_DATA_HOME="$folder/data" \
        XDG_STATE_HOME="$folder/state" XDG_CACHE_HOME="$folder/cache" "$app" >"$folder/out.log" 2>&1 &
    launched=$!
    pids+=("$launched")
}
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
shown() { [ -n "$(window_named "$1")" ]; }

# Pairs the phone in $2 with the app in folder $1 through its windows on the X server, its
# secrets kept on the bus $3 (where it runs later).
pair() {
    local folder=$1 phone_folder=$2 bus=$3 link code sheet approval
    launch "$folder" env DBUS_SESSION_BUS_ADDRESS="$bus" QT_QPA_PLATFORM=xcb
    local pid=$launched
    until_ok 30 shown Vantorel || fail "the app showed no window"
    xdotool windowfocus "$(window_named Vantorel)"
    sleep 0.3
    xdotool key ctrl+n
    copy_link() {
        sheet=$(window_named "Pair iPhone")
        [ -n "$sheet" ] || return 1
        eval "$(xdotool getwindowgeometry --shell "$sheet" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/local \1=/p')"
        xdotool mousemove --sync $(( X + 44 )) $(( Y + HEIGHT - 28 )) click 1
        sleep 0.2
        link=$(xclip -o -selection clipboard 2>/dev/null || true)
        # The clipboard may still hold the link of the app paired before.
        [[ $link == vantorel:* && $link != "$paired_link" ]]
    }
    until_ok 20 copy_link || fail "Copy Link put no link on the clipboard"
    "$phone" --folder "$phone_folder" pair --address 127.0.0.1 "$link" >"$work/pair.out" 2>&1 &
    local pair_pid=$!
    until_ok 20 grep -q '^code ' "$work/pair.out" || fail "the phone showed no code: $(cat "$work/pair.out")"
    code=$(awk '/^code / {print $2}' "$work/pair.out")
    until_ok 20 shown "Allow iPhone" || fail "no approval window"
    approval=$(window_named "Allow iPhone")
    xdotool windowfocus "$approval"
    sleep 0.3
    xdotool type --delay 30 "$code"
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$approval" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/\1=/p')"
    xdotool mousemove --sync $(( X + WIDTH - 64 )) $(( Y + HEIGHT - 40 )) click 1
    wait "$pair_pid" || fail "pairing failed: $(cat "$work/pair.out")"
    paired_link=$link
    sleep 2.5
    stop "$pid"
}

# A window to type into, answering "text" and "clear" on its input (fd 7).
open_window() { # SESSION(in_gnome|in_standin) KIND(native|x)
    local kind=$2
    exec 7>&-
    rm -f "$work/target.in"
    mkfifo "$work/target.in"
    if [ "$kind" = native ] && [ "$1" = in_gnome ]; then
        "$1" /usr/bin/python3 "$gtk_target" <"$work/target.in" >"$work/target.out" 2>"$work/target.err" &
    elif [ "$kind" = native ]; then
        "$1" env QT_QPA_PLATFORM=wayland "$qt_target" <"$work/target.in" >"$work/target.out" 2>"$work/target.err" &
    else
        "$1" "$qt_target" -platform xcb <"$work/target.in" >"$work/target.out" 2>"$work/target.err" &
    fi
    target_pid=$!
    pids+=("$target_pid")
    exec 7>"$work/target.in"
    until_ok 20 grep -q '^ready ' "$work/target.out" || fail "the $kind window did not get the keyboard: $(cat "$work/target.err")"
}
close_window() { exec 7>&-; stop "$target_pid"; }
field() { echo text >&7; sleep 0.05; grep '^text=' "$work/target.out" | tail -n 1; }
clear_field() { echo clear >&7; sleep 0.2; }

long=$(/usr/bin/python3 -c 'print("".join(chr(0x20 + i % 95) for i in range(1, 2001)), end="")')
escaped=${long//\\/\\\\}

# Milliseconds from $1 (ms) until the field holds the long text and then $2 (its escaped end), or
# until it stops changing; prints "MS exact|N-of-2000".
arrival() {
    local begin=$1 tail=$2 last="" now changed
    changed=$(now_ms)
    while :; do
        now=$(field)
        if [ "$now" = "text=$escaped$tail" ]; then
            echo "$(( $(now_ms) - begin )) exact"
            return
        fi
        if [ "$now" != "$last" ]; then
            last=$now changed=$(now_ms)
        elif [ $(( $(now_ms) - changed )) -gt 3000 ]; then
            local right
            right=$(/usr/bin/python3 -c 'import sys; a, b = sys.argv[1], sys.argv[2]
print(sum(1 for x, y in zip(a, b) if x == y))' "${last#text=}" "$escaped")
            echo "$(( changed - begin )) ${right}-of-2000-in-place"
            return
        fi
        sleep 0.05
    done
}
report() { # WHO WINDOW MS RESULT
    awk -v who="$1" -v window="$2" -v ms="$3" -v result="$4" \
        'BEGIN { printf "%-34s %-7s %6.0f characters a second  %s\n", who, window, 2000 / (ms / 1000), result }'
}

# ---- pairing, once per bus
paired_link=""
gnome_folder=$(sandbox gnome)
standin_folder=$(sandbox standin)
pair "$standin_folder" "$work/phone-standin" "$DBUS_SESSION_BUS_ADDRESS"
pair "$gnome_folder" "$work/phone-gnome" "$VANTOREL_GNOME_BUS"

for speed in $speeds; do
    for session in in_gnome in_standin; do
        if [ "$session" = in_gnome ]; then folder=$gnome_folder phones=$work/phone-gnome who="GNOME portal, $speed"
        else folder=$standin_folder phones=$work/phone-standin who="stand-in portal, $speed"; fi
        set_setting "$folder" typingSpeed "\"$speed\""
        set_setting "$folder" remoteDesktopGranted true
        if [ "$session" = in_gnome ]; then
            launch "$folder" "${gnome_env[@]}" env -u QT_QPA_PLATFORM
        else
            launch "$folder" "${standin_env[@]}" env -u QT_QPA_PLATFORM
        fi
        app_pid=$launched
        if [ "$session" = in_gnome ]; then
            in_gnome /usr/bin/python3 "$answerer" share --timeout 40 >/dev/null || fail "the portal's dialog was not answered"
        fi
        for kind in native x; do
            open_window "$session" "$kind"
            warmed_up() { "$phone" --folder "$phones" send --address 127.0.0.1 W0 >"$work/warm" 2>&1; grep -q $'\ttyped' "$work/warm"; }
            if ! until_ok 20 warmed_up; then
                printf '%-34s %-7s not measured: the app did not type: %s\n' "$who" "$kind" "$(cat "$work/warm")"
                close_window
                continue
            fi
            sleep 1
            clear_field
            begin=$(now_ms)
            "$phone" --folder "$phones" send --address 127.0.0.1 "$long" >"$work/sent" 2>&1 || fail "the scan failed: $(cat "$work/sent")"
            read -r ms result < <(arrival "$begin" '\n')
            report "$who" "$kind" "$ms" "$result (phone: $(cut -f2 "$work/sent"))"
            close_window
        done
        stop "$app_pid"
    done
done

# ---- mutter's own session, no portal, no app
for session in in_gnome in_standin; do
    for kind in native x; do
        open_window "$session" "$kind"
        clear_field
        begin=$(now_ms)
        "$session" /usr/bin/python3 "$here/mutter-type.py" "$long" >/dev/null || fail "mutter-type.py failed"
        read -r ms result < <(arrival "$begin" '')
        report "mutter's own session (${session#in_})" "$kind" "$ms" "$result"
        close_window
    done
done
