#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs Bramblet in demo mode: against a sandbox root with a
# simulated VirtualBox, three users and a dozen machines (scripts/demo-world.sh
# says what is faked). Nothing outside the sandbox folder is changed, and
# neither VirtualBox nor root rights are needed.
#
# Usage: scripts/demo.sh [--keep] [--root DIR] [bramblet options...]
#   --root DIR  the sandbox folder (default: sandbox-demo in the checkout)
#   --keep      reuse the demo world left by an earlier run instead of a fresh one
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
root=${DEMO_ROOT:-$here/sandbox-demo}
keep=0
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --keep) keep=1 ;;
    --root) root=${2:?--root needs a folder}; shift ;;
    --root=*) root=${1#--root=} ;;
    *) args+=("$1") ;;
    esac
    shift
done

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "No display. Run the demo from a desktop session, or under a virtual one:" >&2
    echo "  xvfb-run -a scripts/demo.sh" >&2
    exit 1
fi
# Only what the demo runs: the programs, their helpers and the simulator
# (scripts/test.sh builds the tests).
"$here/scripts/setup.sh" "$build" bramblet bramblet-cli bramblet-askpass bramblet-admin runasuser \
    bramblet-readvms vboxsim sandbox-boot
if [ "$keep" = 1 ] && [ -f "$root/demo.env" ]; then
    echo "Reusing the demo world in $root"
else
    "$here/scripts/demo-world.sh" "$root" "$build"
fi
# shellcheck disable=SC1091
. "$root/demo.env"

cat <<INFO
Bramblet demo: sandbox $BRAMBLET_ROOT (host profile: ${BRAMBLET_HOST:-the one built for})
  Changes to the boot service land in $BRAMBLET_ROOT/etc/vbox and, on Linux,
  $BRAMBLET_ROOT/etc/systemd/system and, standing in for the package's files,
  $BRAMBLET_ROOT/usr/libexec/bramblet and $BRAMBLET_ROOT/usr/lib/systemd/system
  (macOS: "$BRAMBLET_ROOT/Library/Application Support/Bramblet" and
  Library/LaunchDaemons); chown, systemctl and launchctl calls are recorded in
  $BRAMBLET_ROOT/*.calls; every command run is logged in $BRAMBLET_ROOT/logs.
  BRAMBLET_HOST=macos scripts/demo.sh shows the macOS layout.
INFO
exec "$build/bin/bramblet" ${args[@]+"${args[@]}"}
