#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Boots this machine's own system four times in a container under a real
# systemd, with Bramblet's Debian packages (made here from the build tree with
# CPack) installed into it by dpkg and the simulated VirtualBox bound in as
# VBoxManage and VBoxAutostart, and checks what the boot service does there,
# through an upgrade, an uninstall with the machines running and the packages'
# removal and purge (see boot-driver.sh for each boot's steps and checks).
#   boot-test.sh BUILD-DIR SOURCE-DIR
# Bounds, generous so that only a hang trips them on a busy or small machine:
#   BRAMBLET_BOOT_SECONDS  seconds one boot may take, from start to power-off (900)
#   BRAMBLET_BOOT_WAIT     seconds a boot waits for every user's start (600)
# Exit status 77 (skipped) when not root or without systemd-nspawn. Everything
# the container writes lands in a temporary folder removed at the end (kept,
# and named, with BRAMBLET_BOOT_KEEP=1); the host's /etc, /usr, /var and /home
# are only read.
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
boot_seconds=${BRAMBLET_BOOT_SECONDS:-900}
boot_wait=${BRAMBLET_BOOT_WAIT:-600}

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the boot test needs root (systemd-nspawn boots the container)"
    exit 77
fi
if ! command -v systemd-nspawn >/dev/null; then
    echo "SKIPPED: systemd-nspawn is missing (Debian package systemd-container; scripts/setup.sh installs it)"
    exit 77
fi
for program in bin/bramblet-cli bin/bramblet bin/vboxsim; do
    if [ ! -x "$build/$program" ]; then
        echo "FAILED: $build/$program is missing: build first"
        exit 1
    fi
done

work=$(mktemp -d /tmp/bramblet-boot-XXXXXX)
machine=$(basename "$work")
# A control group of the test's own, so that containers of runs side by side
# never share systemd-nspawn's groups (on a host whose PID 1 is not systemd).
# The unified hierarchy, else systemd's named one (where systemd-nspawn makes
# its groups).
hierarchy=
for candidate in /sys/fs/cgroup /sys/fs/cgroup/systemd; do
    case "$(stat -f -c %T "$candidate" 2>/dev/null)" in
    cgroup2fs | cgroupfs)
        hierarchy=$candidate
        break
        ;;
    esac
done
group=
if [ -n "$hierarchy" ] && mkdir "$hierarchy/$machine" 2>/dev/null; then
    group=$hierarchy/$machine
    echo $$ >"$group/cgroup.procs"
fi
cleanup() {
    if [ -n "$group" ]; then
        echo $$ >"$hierarchy/cgroup.procs"
        # What systemd-nspawn made inside it, then the group itself.
        find "$group" -mindepth 1 -depth -type d -exec rmdir {} + 2>/dev/null
        rmdir "$group" 2>/dev/null
    fi
    # The container is gone once systemd-nspawn returned (timeout ends it).
    if [ -n "${BRAMBLET_BOOT_KEEP:-}" ]; then
        echo "kept: $work"
    else
        rm -rf -- "$work"
    fi
}
trap cleanup EXIT
mkdir -p "$work"/{etc-upper,usr-upper,var-upper,home,root,journal,out,store,packages,next}
echo "$boot_wait" >"$work/out/wait"
chmod 0755 "$work/home" "$work/store"

# The packages, from this build tree, made once in the test's own folder, under
# the loosest umask: their modes must not depend on it.
echo "--- packages"
if ! (cd "$work" && umask 000 && cpack --config "$build/CPackConfig.cmake" -B "$work/packages") \
    >"$work/out/cpack.log" 2>&1; then
    echo "FAILED: cpack could not make the packages:"
    tail -n 40 "$work/out/cpack.log"
    exit 1
fi
rm -rf -- "$work/packages/_CPack_Packages"
ls "$work/packages"
# The same packages as the next version, its start script changed: an upgrade.
for deb in "$work"/packages/*.deb; do
    tree="$work/next/tree"
    rm -rf -- "$tree"
    dpkg-deb -R "$deb" "$tree"
    sed -i -e 's/^Version: \(.*\)-\([0-9]*\)$/Version: \1-\2+next1/' \
        -e 's/(= \([^)]*\))/(= \1+next1)/' "$tree/DEBIAN/control"
    if [ -e "$tree/usr/libexec/bramblet/VBoxAutostartLinux.sh" ]; then
        echo '# upgraded build' >>"$tree/usr/libexec/bramblet/VBoxAutostartLinux.sh"
        echo '# upgraded build' >>"$tree/usr/share/bramblet/VBoxAutostartLinux.sh"
        (cd "$tree" && find usr -type f -exec md5sum {} + | sort -k2 >DEBIAN/md5sums)
    fi
    dpkg-deb --root-owner-group -b "$tree" "$work/next/$(basename "$deb")" >/dev/null
done
rm -rf -- "$work/next/tree"
if ! "$source/tests/packaging/check-packages.sh" "$work/packages" >"$work/out/checks-packages.log"; then
    echo "FAILED: the packages:"
    grep '^FAIL' "$work/out/checks-packages.log"
    exit 1
fi

# The host's maintenance timers (apt, dpkg's backup, man-db) are masked: the
# test installs and removes packages itself, with nothing else at dpkg. So is
# a PostgreSQL server the host may have installed: the container shares the
# host's network, and with the host's own server on its port the container's
# waits for its PID file for ever, holding the boot.
boot() { # number
    echo "$1" >"$work/out/boot"
    echo "--- boot $1"
    local status=0
    timeout --kill-after=20 "$boot_seconds" systemd-nspawn --quiet --keep-unit --register=no \
        --volatile=yes -D / --machine="$machine" --console=pipe \
        --overlay=/etc:"$work/etc-upper":/etc \
        --overlay=/usr:"$work/usr-upper":/usr \
        --overlay=/var:"$work/var-upper":/var \
        --bind-ro="$build" --bind-ro="$source" \
        --bind-ro="$work/packages":/packages \
        --bind-ro="$work/next":/packages-next \
        --bind="$work/home":/home --bind="$work/root":/root \
        --bind="$work/journal":/var/log/journal \
        --bind="$work/store":/srv/vmstore \
        --bind="$work/out":/out \
        --bind-ro="$here/boot-driver.sh":/opt/bramblet-boot/driver.sh \
        --bind-ro="$build/bin/vboxsim":/usr/bin/VBoxManage \
        --bind-ro="$build/bin/vboxsim":/usr/lib/virtualbox/VBoxAutostart \
        --bind-ro="$here/bramblet-boot-test.service":/etc/systemd/system/bramblet-boot-test.service \
        --boot systemd.firstboot=off systemd.wants=bramblet-boot-test.service \
        systemd.mask=apt-daily.timer systemd.mask=apt-daily-upgrade.timer \
        systemd.mask=dpkg-db-backup.timer systemd.mask=man-db.timer \
        systemd.mask=postgresql.service systemd.mask=postgresql@.service \
        >"$work/out/console-$1.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || [ ! -e "$work/out/done-$1" ]; then
        echo "FAILED: boot $1 did not finish (systemd-nspawn status $status); its console:"
        tail -n 40 "$work/out/console-$1.log"
        [ -e "$work/out/checks-$1.log" ] && cat "$work/out/checks-$1.log"
        exit 1
    fi
    cat "$work/out/checks-$1.log"
}

# Each machine's state as a boot's shutdown left it, read from the simulated
# registries in the homes before the next boot starts any machine again: each
# stopped by its stop type (Lab's "disabled" leaves it to the unit's save), none
# aborted, none left running.
after_shutdown() { # boot
    python3 - "$work/home" "$1" >"$work/out/checks-shutdown-$1.log" <<'EOF'
import json, sys
expected = {"alice/Web": "saved", "alice/Slow": "poweroff", "alice/Archive": "poweroff",
            "bob/Mail": "poweroff", "carol/Lab": "saved", "carol/Idle": "poweroff"}
states = {}
for user in ("alice", "bob", "carol"):
    for m in json.load(open(f"{sys.argv[1]}/{user}/.vboxsim/machines.json"))["machines"]:
        states[f"{user}/{m['name']}"] = m["state"]
for name, state in sorted(expected.items()):
    got = states.get(name)
    print(("ok   " if got == state else f"FAIL boot {sys.argv[2]} shutdown: ") +
          f"{name} after the shutdown: expected {state}, got {got}")
EOF
}

start=$(date +%s)
boot 1
boot 2
echo "--- boot 2's shutdown"
after_shutdown 2
cat "$work/out/checks-shutdown-2.log"
boot 3
echo "--- boot 3's shutdown, after uninstall with the machines running"
after_shutdown 3
cat "$work/out/checks-shutdown-3.log"
boot 4
echo "--- four boots in $(($(date +%s) - start)) s"
if grep -h '^FAIL' "$work"/out/checks-*.log >/dev/null; then
    echo "FAILED:"
    grep -h '^FAIL' "$work"/out/checks-*.log
    exit 1
fi
echo "PASSED"
