#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a large sandbox world for the benchmarks: the demo world
# (scripts/demo-world.sh: simulated VirtualBox, runasuser stand-in, rights
# granted directly) with its three users replaced by USERS made-up users
# (user01, user02, ...) owning MACHINES machines each ("Server 0001", ...).
# Every START_EVERY-th machine of a user is set to start at boot (default 5).
#
# Usage: bench/bench-world.sh ROOT USERS MACHINES [BUILD_DIR]
# Writes ROOT/demo.env, as the demo world does.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 3 ] || { echo "usage: $0 ROOT USERS MACHINES [BUILD_DIR]" >&2; exit 2; }
root=$1 users=$2 machines=$3
build=$(cd "${4:-$here/build}" && pwd)
every=${START_EVERY:-5}

"$here/scripts/demo-world.sh" "$root" "$build" >/dev/null
root=$(cd "$root" && pwd)
vboxsim=$build/bin/vboxsim

names=()
for ((u = 1; u <= users; ++u)); do
    user=$(printf 'user%02d' "$u")
    names+=("$user")
    home=$root/home/$user
    mkdir -p "$home"
    VBOXSIM_HOME=$home/.vboxsim "$vboxsim" simpopulate "$machines" --prefix "Server " \
        --basefolder "$home/VirtualBox VMs" >/dev/null
    for ((m = every; every > 0 && m <= machines; m += every)); do
        VBOXSIM_HOME=$home/.vboxsim "$vboxsim" modifyvm "$(printf 'Server %04d' "$m")" \
            --autostart-enabled on --autostart-delay 0 >/dev/null
    done
done

# The users script prints the made-up users instead of the demo's three.
cat >"$root/bundle/share/bramblet/vboxusers.sh" <<SCRIPT
#!/bin/sh
# Benchmark users.
printf '%s\n' ${names[*]}
SCRIPT
echo "Benchmark world ready in $root ($users users x $machines machines)"
