#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the bramblet.autostart example playbook over many hosts, each a demo
# world of its own (local connection), with forks=10: the first run (every
# host changed) and the second (nothing to change), against one host alone.
# Not a test: it prints the figures. Everything stays in a temporary folder.
# Usage: bench/ansible.sh [--hosts "1 10 50"] [--forks N] [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
counts="1 10 50"
forks=10
while [ $# -gt 0 ]; do
    case "$1" in
    --hosts) counts=$2; shift 2 ;;
    --forks) forks=$2; shift 2 ;;
    -*) echo "usage: $0 [--hosts \"1 10 50\"] [--forks N] [BUILD_DIR]" >&2; exit 2 ;;
    *) break ;;
    esac
done
build=$(cd "${1:-$src/build}" && pwd)
command -v ansible-playbook >/dev/null || { echo "ansible-playbook missing (Debian package ansible-core)" >&2; exit 1; }
base=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-bench-ansible.XXXXXX")
tmp=$base
. "$src/tests/ansible/fleet-lib.sh"
cleanup() {
    local d
    for d in "$base"/fleet-*; do [ -d "$d" ] && tmp=$d fleet_cleanup; done
    rm -rf -- "$base"
}
trap cleanup EXIT
fleet_setup_ansible

now() { date +%s.%N; }
declare -A first second
for count in $counts; do
    tmp=$base/fleet-$count
    mkdir -p "$tmp"
    fleet_worlds "$count"
    for run in first second; do
        start=$(now)
        ansible-playbook -i "$tmp/inventory.yml" --forks "$forks" "$src/ansible/examples/site.yml" \
            >"$tmp/$run.log" 2>&1 || { tail -30 "$tmp/$run.log" >&2; exit 1; }
        seconds=$(echo "$(now) - $start" | bc -l)
        if [ $run = first ]; then first[$count]=$seconds; else second[$count]=$seconds; fi
    done
done
echo "forks=$forks, load average at the end: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
printf '%-6s %-22s %-22s\n' hosts "first run (per host)" "second run (per host)"
one_first=${first[${counts%% *}]}
one_second=${second[${counts%% *}]}
for count in $counts; do
    pf=$(echo "${first[$count]} / $count" | bc -l)
    ps=$(echo "${second[$count]} / $count" | bc -l)
    printf '%-6s %6.1f s (%5.2f s, %4.2fx)  %6.1f s (%5.2f s, %4.2fx)\n' "$count" \
        "${first[$count]}" "$pf" "$(echo "$pf / $one_first" | bc -l)" \
        "${second[$count]}" "$ps" "$(echo "$ps / $one_second" | bc -l)"
done
echo "(per host: the run's time divided by the hosts; x: against the first count's per-host time)"
