#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Measures Tavro's main window beside a bare Qt Widgets window (build/bin/tavro_bench_bare) in the same run:
# the time from the start to the window mapped, and the resident memory once the program sits idle with tickets.
#
#   bench/window.sh [--runs N] [--warmup N] [--settle SECONDS]
#
#   --runs N          measured starts of each program, taken in turns (default 10)
#   --warmup N        starts of each before those, not counted (default 1): the first start after a build
#                     reads its files from the disk, the later ones from the page cache
#   --settle SECONDS  the resident size counts once it has not changed for this long (default 2)
#
# Everything runs in a throwaway directory: its own Xvfb, D-Bus session bus, demo realm (tavro-test-kdc) and
# ticket cache, and its own HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR, so that the user's settings, tickets
# and running Tavro are never touched. Each start gets a new runtime and temporary directory, so no start
# finds a leftover of the one before. The programs are ended by their PIDs.
#
# Progress goes to standard error, the table to standard output. Aim: Tavro at most 1.3 times the bare
# program in both.
set -eu
export LC_ALL=C.UTF-8 # one decimal point for the numbers, whatever the user's locale

runs=10
warmup=1
settle=2
usage() {
    sed -n '6,11s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
    --runs | -n) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --warmup) [ $# -ge 2 ] || usage; warmup=$2; shift 2 ;;
    --settle) [ $# -ge 2 ] || usage; settle=$2; shift 2 ;;
    -h | --help) usage ;;
    *) usage ;;
    esac
done
case $runs in '' | *[!0-9]* | 0) usage ;; esac
case $warmup in '' | *[!0-9]*) usage ;; esac
case $settle in '' | *[!0-9.]*) usage ;; esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_BUILD_DIR:-$root/build}

"$root/scripts/build"
tavro=$build/bin/tavro
bare=$build/bin/tavro_bench_bare
watch=$build/bin/tavro_bench_mapwatch
kdc=$build/bin/tavro-test-kdc
for program in "$tavro" "$bare" "$watch" "$kdc"; do
    if [ ! -x "$program" ]; then
        echo "window.sh: $program is missing: build with -DTAVRO_BUILD_BENCHMARKS=ON (and Xlib for the watcher)." >&2
        exit 1
    fi
done
for tool in Xvfb dbus-daemon kinit klist; do
    if ! command -v "$tool" >/dev/null; then
        echo "window.sh: $tool is missing (scripts/install-deps installs it)." >&2
        exit 1
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavro-bench.XXXXXX")
chmod 700 "$tmp"
xvfb_pid=""
bus_pid=""
watch_pid=""
program_pid=""
kdc_started=""

# Ends a process of ours and waits for it; a KILL when it is still there after a few seconds.
end_pid() {
    pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    trap - EXIT INT TERM
    # The program first (the watcher would pass the TERM on, but it may be gone), then its watcher.
    if [ -n "$program_pid" ]; then
        kill -TERM "$program_pid" 2>/dev/null || true
    fi
    end_pid "$watch_pid"
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill -KILL "$program_pid" 2>/dev/null || true
    fi
    end_pid "$bus_pid"
    end_pid "$xvfb_pid"
    if [ -n "$kdc_started" ]; then
        "$kdc" stop "$tmp/kdc" >/dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to ten seconds for a file to hold a whole line, while the process that writes it runs.
wait_line() {
    file=$1 pid=$2 what=$3
    for _ in $(seq 200); do
        if [ -s "$file" ] && [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ]; then
            return 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    echo "window.sh: $what did not start; its output:" >&2
    cat "$tmp/$what.log" >&2 || true
    exit 1
}

# The X server: the first free display, told through a file.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/Xvfb.log" 2>&1 &
xvfb_pid=$!
wait_line "$tmp/display" "$xvfb_pid" Xvfb
display=:$(head -n 1 "$tmp/display")

# A session bus of our own without any activatable services, so that nothing starts on it behind our back
# (the accessibility bus, for one); both programs ask it the same things.
cat >"$tmp/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$tmp/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$tmp/bus.conf" --nofork --nopidfile --print-address=3 3>"$tmp/bus.address" \
    >"$tmp/dbus-daemon.log" 2>&1 &
bus_pid=$!
wait_line "$tmp/bus.address" "$bus_pid" dbus-daemon

# The demo realm, and tickets for its user in a cache of our own.
kdc_started=1
credentials=$("$kdc" start "$tmp/kdc" --realm DEMO.TEST --user demo --print-credentials)
password=${credentials##* }
export KRB5_CONFIG="$tmp/kdc/krb5.conf"
export KRB5CCNAME="FILE:$tmp/ccache"
unset KRB5_TRACE KRB5_KTNAME KRB5_CLIENT_KTNAME
if ! printf '%s\n' "$password" | kinit demo@DEMO.TEST >"$tmp/kinit.log" 2>&1 || ! klist -s; then
    echo "window.sh: kinit for demo@DEMO.TEST failed:" >&2
    cat "$tmp/kinit.log" >&2
    exit 1
fi

# One environment for both programs, none of it the user's.
mkdir -m 700 "$tmp/home"
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$tmp/home/.config"
export XDG_CACHE_HOME="$tmp/home/.cache"
export XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_RUNTIME_DIR="$tmp/runtime"
export TMPDIR="$tmp/tmp"
export DISPLAY="$display"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XAUTHORITY SESSION_MANAGER XDG_CURRENT_DESKTOP XDG_SESSION_TYPE DESKTOP_SESSION \
    QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING \
    QT_FONT_DPI QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_DEBUG_PLUGINS QT_LOGGING_RULES

# The program or its watcher is gone before its time: says why, with the program's output, and stops.
gone() {
    status=0
    wait "$watch_pid" 2>/dev/null || status=$?
    watch_pid=""
    program_pid=""
    # A Ctrl-C reaches the watcher and the program too: that is no fault of theirs.
    [ "$status" -ne $((128 + 2)) ] || exit 130
    echo "window.sh: $1; its output:" >&2
    cat "$tmp/$name.log" >&2
    exit 1
}

# One start of a program: sets start_ms, rss_kb, pss_kb and settled.
measure() {
    name=$1 binary=$2 title=$3
    rm -rf "$XDG_RUNTIME_DIR" "$TMPDIR" "$tmp/report"
    mkdir -m 700 "$XDG_RUNTIME_DIR" "$TMPDIR"
    "$watch" --title "$title" --report "$tmp/report" --timeout 60 -- "$binary" >>"$tmp/$name.log" 2>&1 &
    watch_pid=$!
    while [ ! -f "$tmp/report" ]; do
        kill -0 "$watch_pid" 2>/dev/null || gone "$name showed no window \"$title\""
        sleep 0.02
    done
    read -r program_pid start_ms <"$tmp/report"

    # Idle: the resident size has stood still for the settle time (polled ten times a second), or a minute
    # has gone by, which the table then tells.
    polls=$(awk -v s="$settle" 'BEGIN { n = int(s * 10 + 0.5); print n < 1 ? 1 : n }')
    rss_kb=""
    still=0
    settled=0
    for _ in $(seq 600); do
        sleep 0.1
        now=$(awk '/^VmRSS:/ { print $2 }' "/proc/$program_pid/status" 2>/dev/null) || now=""
        [ -n "$now" ] || gone "$name (PID $program_pid) ended while it was measured"
        if [ "$now" = "$rss_kb" ]; then
            still=$((still + 1))
        else
            still=0
            rss_kb=$now
        fi
        if [ "$still" -ge "$polls" ]; then
            settled=1
            break
        fi
    done
    pss_kb=$(awk '/^Pss:/ { print $2 }' "/proc/$program_pid/smaps_rollup")

    # The program may turn its close box into a minimise: it is ended by its PID. The watcher goes with it.
    kill -TERM "$program_pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$watch_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$program_pid" 2>/dev/null; then
        echo "window.sh: $name (PID $program_pid) outlived its SIGTERM by 5 s: killed" >&2
        kill -KILL "$program_pid" 2>/dev/null || true
    fi
    wait "$watch_pid" 2>/dev/null || true
    watch_pid=""
    program_pid=""
}

starts_bare=()
starts_tavro=()
rss_bare=()
rss_tavro=()
pss_bare=()
pss_tavro=()
unsettled=0

one() {
    name=$1 counted=$2
    if [ "$name" = bare ]; then
        measure bare "$bare" Bare
    else
        measure tavro "$tavro" Tavro
    fi
    [ "$settled" = 1 ] || unsettled=$((unsettled + 1))
    printf '  %-5s %8.1f ms  RSS %6.1f MiB  PSS %6.1f MiB%s\n' "$name" "$start_ms" \
        "$(awk -v k="$rss_kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$pss_kb" 'BEGIN { print k / 1024 }')" \
        "$([ "$settled" = 1 ] || echo '  (RSS still moving)')" >&2
    [ "$counted" = 1 ] || return 0
    if [ "$name" = bare ]; then
        starts_bare+=("$start_ms") rss_bare+=("$rss_kb") pss_bare+=("$pss_kb")
    else
        starts_tavro+=("$start_ms") rss_tavro+=("$rss_kb") pss_tavro+=("$pss_kb")
    fi
}

echo "Xvfb $display, tickets for demo@DEMO.TEST; $warmup warm-up and $runs measured starts of each" >&2
for i in $(seq $((warmup + runs))); do
    counted=1
    label="run $((i - warmup))/$runs"
    if [ "$i" -le "$warmup" ]; then
        counted=0
        label="warm-up $i/$warmup"
    fi
    echo "$label" >&2
    # In turns, so that a slow spell of the machine falls on both.
    if [ $((i % 2)) -eq 1 ]; then
        one bare "$counted"
        one tavro "$counted"
    else
        one tavro "$counted"
        one bare "$counted"
    fi
done

# "median min" of the numbers given, scaled by the second argument.
stats() {
    scale=$1
    shift
    printf '%s\n' "$@" | sort -g | awk -v s="$scale" '
        { v[NR] = $1 / s }
        END { printf "%.6f %.6f\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1] }'
}
row() {
    label=$1 unit=$2 bare_stats=$3 tavro_stats=$4 field=$5
    awk -v l="$label" -v u="$unit" -v b="$bare_stats" -v t="$tavro_stats" -v f="$field" 'BEGIN {
        split(b, bs, " "); split(t, ts, " ")
        printf "%-22s %10.1f %10.1f %8.2f   aim ≤ 1.3\n", l " (" u ")", bs[f], ts[f], ts[f] / bs[f] }'
}
sb=$(stats 1 "${starts_bare[@]}")
st=$(stats 1 "${starts_tavro[@]}")
rb=$(stats 1024 "${rss_bare[@]}")
rt=$(stats 1024 "${rss_tavro[@]}")
pb=$(stats 1024 "${pss_bare[@]}")
pt=$(stats 1024 "${pss_tavro[@]}")

echo
echo "Tavro beside a bare Qt Widgets window: $runs starts each, idle with tickets"
printf '%-22s %10s %10s %8s\n' "" bare tavro ratio
row "start, median" ms "$sb" "$st" 1
row "start, min" ms "$sb" "$st" 2
row "RSS idle, median" MiB "$rb" "$rt" 1
row "RSS idle, min" MiB "$rb" "$rt" 2
row "PSS idle, median" MiB "$pb" "$pt" 1
row "PSS idle, min" MiB "$pb" "$pt" 2
echo
awk -v sb="$sb" -v st="$st" -v rb="$rb" -v rt="$rt" 'BEGIN {
    split(sb, a, " "); split(st, b, " "); split(rb, c, " "); split(rt, d, " ")
    printf "start time ratio (median): %.2f   aim ≤ 1.3\n", b[1] / a[1]
    printf "memory ratio (RSS median): %.2f   aim ≤ 1.3\n", d[1] / c[1] }'
if [ "$unsettled" -gt 0 ]; then
    echo "($unsettled of the starts still changed their resident size after a minute: the last size counts)"
fi
