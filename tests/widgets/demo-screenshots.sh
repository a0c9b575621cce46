#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the window's pictures in the demo world (scripts/demo-world.sh), in a
# throwaway sandbox root, under a private Xvfb:
#   docs/window-refused-user.png  "Ubuntu Server" set to start while the default
#                                 policy refuses its user: the warning in its
#                                 details, and "Not installed" by the buttons
#   docs/window-running.png       after an install and a later policy change:
#                                 "Installed, out of date", and the running
#                                 "Windows 11" with the reason beside its
#                                 greyed controls
# Usage: tests/widgets/demo-screenshots.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
docs=$here/docs
command -v Xvfb >/dev/null || { echo "demo-screenshots: Xvfb is needed" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-demo-shot.XXXXXX")
xvfb=""
cleanup() {
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    # The demo world's second volume lives on /dev/shm: only the one it made.
    if [ -s "$root/world/second-volume" ]; then
        second=$(cat "$root/world/second-volume")
        case $second in /dev/shm/bramblet-demo-*) rm -rf "$second" ;; esac
    fi
    rm -rf "$root"
}
trap cleanup EXIT

"$here/scripts/demo-world.sh" "$root/world" "$build" >/dev/null
# shellcheck disable=SC1091
. "$root/world/demo.env"
export LANG=C.UTF-8 LANGUAGE=en

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do
    [ -s "$root/display" ] && break
    sleep 0.05
done
export DISPLAY=:$(cat "$root/display")

shot="$build/bin/window_screenshot"
"$shot" "$docs/window-refused-user.png" "Ubuntu Server"
echo "wrote $docs/window-refused-user.png"

cli="$build/bin/bramblet-cli"
me=$(id -un)
"$cli" policy user "$me" allow >/dev/null
"$cli" install --yes --no-start-vms >/dev/null
"$cli" policy default allow >/dev/null # after the install: the installed file is out of date
"$shot" "$docs/window-running.png" "Windows 11"
echo "wrote $docs/window-running.png"
