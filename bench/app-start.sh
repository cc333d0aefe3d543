#!/usr/bin/env bash
# The app's start to its first shown window and its resident memory after 10 idle seconds,
# beside a bare Qt Widgets program, in one run. Run under the test services (an X server):
#   tests/with-services bench/app-start.sh [build/dev]
set -euo pipefail
build=${1:-build/dev}
app=$build/app/vantorel
bare=$build/bench/bench-bare-window
runs=${RUNS:-15}
[ -n "${DISPLAY:-}" ] || { echo "app-start: no X11 display" >&2; exit 1; }

now_ms() { date +%s%3N; }

# Starts a program with folders of its own; prints milliseconds until its window is visible.
start_ms() {
    local program=$1 folder
    folder=$(mktemp -d)
    mkdir -p "$folder/home" "$folder/config/dev.uzuvazi.vidurido.mac"
    echo '{"closeNoticeShown": true, "welcomeCompleted": true}' >"$folder/config/dev.uzuvazi.vidurido.mac/settings.json"
    local begin; begin=$(now_ms)
    HOME=$folder/home XDG_CONFIG_HOME=$folder/config XDG_DATA_HOME=$folder/data QT_QPA_PLATFORM=xcb \
        "$program" >/dev/null 2>&1 &
    local pid=$!
    until xdotool search --onlyvisible --name '^Vantorel$' >/dev/null 2>&1; do sleep 0.005; done
    echo $(( $(now_ms) - begin ))
    if [ "${KEEP:-}" = 1 ]; then
        sleep 10
        echo "rss_kb $(awk '/VmRSS/ {print $2}' /proc/$pid/status)"
    fi
    kill -TERM $pid; wait $pid 2>/dev/null || true
    rm -rf "$folder"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for program in "$bare" "$app"; do
    times=$(for _ in $(seq "$runs"); do start_ms "$program"; done)
    printf '%-28s start to window: median %s ms over %s runs\n' "$(basename "$program")" \
        "$(echo "$times" | median)" "$runs"
    rss=$(KEEP=1 start_ms "$program" | awk '/rss_kb/ {print $2}')
    printf '%-28s resident after 10 idle s: %s kB\n' "$(basename "$program")" "$rss"
done
