#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The install gathering at scale: USERS users with MACHINES machines each (a
# fresh bench/bench-world.sh world) and a simulated VirtualBox answering every
# call after DELAY ms.
#
#  1. bench_gather: the gathering as Install and bramblet-cli install/vms make
#     it, against the bare tool runs with the same concurrency (ROUNDS of each,
#     medians), then one serial gathering (--no-serial leaves it out).
#  2. The processes one gathering and one pass of bare tool runs start,
#     counted under strace (every fork, vfork and clone that is not a
#     thread), and the sudo calls of one gathering made through sudo (the
#     world's stand-in, which counts them by kind and grants each).
#  3. The real window (bench_window, see bench/window.sh) presses Install: the
#     time until the confirmation sheet shows, and the longest stall of its
#     event loop meanwhile.
#
# Usage: bench/gather.sh [--users N] [--machines N] [--delay MS] [--rounds N]
#                        [--no-serial] [BUILD_DIR]
#   defaults: 20 users, 50 machines, VBOXSIM_DELAY_MS=50, 3 rounds, build/
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
users=20 machines=50 delay=50 rounds=3 serial="" build=$here/build
while [ $# -gt 0 ]; do
    case "$1" in
    --users) users=$2; shift ;;
    --machines) machines=$2; shift ;;
    --delay) delay=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --no-serial) serial=--no-serial ;;
    *) build=$1 ;;
    esac
    shift
done
build=$(cd "$build" && pwd)
. "$here/bench/lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-bench-gather.XXXXXX")
trap 'stop_display; remove_world "$work/world"; rm -rf "$work"' EXIT
"$here/bench/bench-world.sh" "$work/world" "$users" "$machines" "$build"
# shellcheck disable=SC1091
. "$work/world/demo.env"
export VBOXSIM_DELAY_MS=$delay
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg); VBOXSIM_DELAY_MS=$delay"

"$build/bin/bench_gather" "$rounds" $serial

# Processes started by one pass of KIND (gathering or bare).
count_processes() {
    strace -f -qq -e trace=fork,vfork,clone,clone3 -e signal=none -o "$work/trace" \
        "$build/bin/bench_gather" --only "$1" >/dev/null
    grep -E '^[0-9]+ +(clone|clone3|fork|vfork)\(' "$work/trace" | grep -vc CLONE_THREAD || true
}
if command -v strace >/dev/null; then
    gathering=$(count_processes gathering)
    bare=$(count_processes bare)
    echo "processes started: gathering $gathering, bare tool runs $bare" \
        "($(awk -v a="$gathering" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')x)"
else
    echo "processes started: not counted (strace is not installed)"
fi
cat >"$BRAMBLET_ROOT/usr/bin/sudo" <<SCRIPT
#!/bin/sh
# Benchmark stand-in for sudo: grants every call and counts it by kind.
case "\$1 \$2" in
"-n -v") echo validate >>'$work/sudo.calls'; exit 0 ;;
"-n --") echo run >>'$work/sudo.calls'; shift 2; exec "\$@" ;;
esac
exit 1
SCRIPT
chmod 0755 "$BRAMBLET_ROOT/usr/bin/sudo"
"$build/bin/bench_gather" --only gathering --sudo >/dev/null
echo "sudo calls of one gathering: $(grep -c '^run$' "$work/sudo.calls") command runs," \
    "$(grep -c '^validate$' "$work/sudo.calls") rights checks (sudo -n -v)"
rm -f "$BRAMBLET_ROOT/usr/bin/sudo"

start_display "$work"
report=$work/install
BENCH_REPORT=$report BENCH_INSTALL=1 BENCH_LAUNCHED=$EPOCHREALTIME \
    "$build/bin/bench_window" >"$work/program.log" 2>&1 || true
if [ ! -s "$report" ] || [ "$(report_value "$report" error)" != "?" ]; then
    echo "bench/gather.sh: the window failed: $(cat "$report" 2>/dev/null)" >&2
    tail -20 "$work/program.log" >&2
    exit 1
fi
echo "The window's Install ($bench_display):"
echo "  gathering until the sheet: $(report_value "$report" gather_s) s" \
    "(progress sheet shown: $(report_value "$report" progress_shown)," \
    "sheet: \"$(report_value "$report" sheet_title)\")"
echo "  longest stall of the event loop: $(report_value "$report" longest_stall_ms) ms" \
    "(over 16 ms: $(report_value "$report" stalls_over_16ms)," \
    "over 50 ms: $(report_value "$report" stalls_over_50ms))"
echo "  most processor time the window's thread used within one gap:" \
    "$(report_value "$report" longest_busy_ms) ms"
echo "  stalls over 16 ms (at s:length(processor time used)): $(report_value "$report" stalls)"
