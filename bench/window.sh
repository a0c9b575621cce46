#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's start-up and event loop, measured from inside the real program
# (bench_window: bramblet's own main with an event-loop probe, see
# bench/window/) in a fresh demo world with a slow simulated VirtualBox.
#
#  1. Time to first paint, from launch to the window's first frame drawn,
#     against a bare Qt window (bench_bare_window) of the same size, empty and
#     with one line of text (which makes it load the fonts first, as any window
#     with text must), and against the main window's form alone as Qt builds
#     and draws it from the layout file (bench_form_window: no controller, no
#     menu, nothing read): RUNS launches of each, alternating, after one
#     warm-up launch; medians.
#  2. The longest stall of the window's event loop over SECONDS with a machine
#     selected (the window re-reads it every second): the logged-in user's
#     "Ubuntu Server", then alice's "Database" (read through runasuser).
#
# Usage: bench/window.sh [--seconds N] [--runs N] [--delay MS] [BUILD_DIR]
#   defaults: 60 seconds, 15 runs, VBOXSIM_DELAY_MS=500, build/
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=60 runs=15 delay=500 build=$here/build
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift ;;
    --runs) runs=$2; shift ;;
    --delay) delay=$2; shift ;;
    *) build=$1 ;;
    esac
    shift
done
build=$(cd "$build" && pwd)
. "$here/bench/lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-bench-window.XXXXXX")
trap 'stop_display; remove_world "$work/world"; rm -rf "$work"' EXIT
"$here/scripts/demo-world.sh" "$work/world" "$build" >/dev/null
# shellcheck disable=SC1091
. "$work/world/demo.env"
export VBOXSIM_DELAY_MS=$delay
start_display "$work"

run() { # program, report file, [program option], [environment settings...]
    local program=$1 report=$2 option=()
    shift 2
    if [ "${1:-}" = --text ]; then
        option=(--text)
        shift
    fi
    env BENCH_REPORT="$report" "$@" BENCH_LAUNCHED="$EPOCHREALTIME" \
        "$build/bin/$program" "${option[@]}" >>"$work/program.log" 2>&1 || true
    if [ ! -s "$report" ] || [ "$(report_value "$report" error)" != "?" ]; then
        echo "bench/window.sh: $program failed: $(cat "$report" 2>/dev/null)" >&2
        tail -20 "$work/program.log" >&2
        exit 1
    fi
}

echo "Display: $bench_display; $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "VBOXSIM_DELAY_MS=$delay"

run bench_window "$work/warm-app"
run bench_bare_window "$work/warm-bare"
run bench_form_window "$work/warm-form"
declare -A paint start paint_median start_median
kinds=(app bare text form)
for ((i = 1; i <= runs; ++i)); do
    for kind in "${kinds[@]}"; do
        case $kind in
        app) run bench_window "$work/$kind$i" ;;
        bare) run bench_bare_window "$work/$kind$i" ;;
        text) run bench_bare_window "$work/$kind$i" --text ;;
        form) run bench_form_window "$work/$kind$i" ;;
        esac
        paint[$kind]+=" $(report_value "$work/$kind$i" first_paint_ms)"
        start[$kind]+=" $(report_value "$work/$kind$i" application_ms)"
    done
done
# shellcheck disable=SC2086
for kind in "${kinds[@]}"; do
    paint_median[$kind]=$(median ${paint[$kind]})
    start_median[$kind]=$(median ${start[$kind]})
done
echo "Time to first paint, median of $runs launches each (in brackets: of which"
echo "loading the program and making the application object):"
line() { # label, kind
    printf '  %-34s %8s ms (%s ms)   all:%s\n' "$1" "${paint_median[$2]}" "${start_median[$2]}" "${paint[$2]}"
}
line "bramblet window" app
line "bare Qt window (empty)" bare
line "bare Qt window with a line of text" text
line "the window's form alone" form
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "  ratio to the empty window:          $(ratio "${paint_median[app]}" "${paint_median[bare]}")"
echo "  ratio to the window with text:      $(ratio "${paint_median[app]}" "${paint_median[text]}")"
echo "  ratio to the form alone:            $(ratio "${paint_median[app]}" "${paint_median[form]}")"
echo "  the form alone to the window with text: $(ratio "${paint_median[form]}" "${paint_median[text]}")"

stall() { # label, user (empty: the logged-in one), machine
    local report=$work/stall-$2
    run bench_window "$report" BENCH_USER="$2" BENCH_SELECT="$3" BENCH_SECONDS="$seconds"
    echo "Event loop over $(report_value "$report" measured_s) s with $1 selected:"
    echo "  longest stall:    $(report_value "$report" longest_stall_ms) ms" \
        "(stalls over 16 ms: $(report_value "$report" stalls_over_16ms)," \
        "over 50 ms: $(report_value "$report" stalls_over_50ms))"
    echo "  most processor time the window's thread used within one gap:" \
        "$(report_value "$report" longest_busy_ms) ms"
    echo "  stalls over 16 ms (at s:length(processor time used)): $(report_value "$report" stalls)"
    echo "  list shown at $(report_value "$report" list_shown_ms) ms," \
        "details at $(report_value "$report" details_shown_ms) ms after launch"
}
stall "\"Ubuntu Server\" (the logged-in user's)" "" "Ubuntu Server"
stall "alice's \"Database\" (through runasuser)" alice "Database"
