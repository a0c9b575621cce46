#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs two builds of bramblet-cli through the same session on a fresh demo world
# each (scripts/demo-world.sh) and compares what they did: standard output,
# standard error and exit status of every command, and the files an install
# leaves behind. For a change that must not alter the CLI's behaviour.
#
# Usage: scripts/cli-compare.sh OLD_BIN NEW_BIN [BUILD_DIR]
#   BUILD_DIR  the build whose vboxsim, sandbox-boot and share/bramblet make the worlds
#              (default: the folder above NEW_BIN's bin/)
# CLI_COMPARE_KEEP=DIR keeps the captures of both sessions in DIR (old/, new/).
# Exit status: 0 when both did the same, 1 when they differ (the diff is
# printed), 2 on wrong usage or when a world could not be made.
#
# Both worlds live at one path, so paths in the output compare as they are;
# what the world makes up afresh (machine UUIDs, the folder on /dev/shm) is
# replaced by a name before comparing. Nothing outside a temporary folder (and
# the demo world's folder on /dev/shm) is touched; both are removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 OLD_BIN NEW_BIN [BUILD_DIR]" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
build=$(cd "${3:-$(dirname "$new")/..}" && pwd)
for bin in "$old" "$new"; do
    [ -x "$bin" ] || { echo "cli-compare: $bin is not a program" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-cli-compare-XXXXXX")
root=$work/world
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    if [ -f "$root/second-volume" ]; then
        shm=$(cat "$root/second-volume")
        case "$shm" in /dev/shm/bramblet-demo-*) rm -rf -- "$shm" ;; esac
    fi
    rm -rf -- "$work"
}
trap cleanup EXIT

# --- one session ------------------------------------------------------------------
# Globals while a session runs: $bin, $out (its capture folder), $n (case number).

launch_env=()
run() { # bramblet-cli arguments...
    n=$((n + 1))
    local case
    case=$(printf '%03d' "$n")
    printf '%s\n' "${launch_env[*]-}" "$*" >"$out/$case.args"
    local code=0
    env ${launch_env[@]+"${launch_env[@]}"} "$bin" "$@" </dev/null >"$out/$case.out" \
        2>"$out/$case.err" || code=$?
    echo "$code" >"$out/$case.code"
}

run_env() { # VAR=VALUE bramblet-cli arguments...
    launch_env=("$1")
    shift
    run "$@"
    launch_env=()
}

snapshot() { # what the boot service's files hold now, as one case
    n=$((n + 1))
    local file
    file=$out/$(printf '%03d' "$n").files
    (
        cd "$root"
        { find etc usr/libexec/bramblet usr/lib/systemd Library settings \( -type f -o -type l \) \
            2>/dev/null || true; } | LC_ALL=C sort | while read -r path; do
            echo "== $path $(stat -c '%A %s' "$path")"
            if [ -L "$path" ]; then readlink "$path"; else cat "$path"; fi
        done
        for calls in *.calls; do
            if [ -f "$calls" ]; then
                echo "== $calls"
                cat "$calls"
            fi
        done
    ) >"$file"
}

vboxmanage() { # user, arguments...: the world's simulated VirtualBox as that user
    local user=$1
    shift
    VBOXSIM_HOME=$root/home/$user/.vboxsim HOME=$root/home/$user \
        "$root/usr/bin/VBoxManage" "$@" >/dev/null
}

uuid_of() { # user, name
    VBOXSIM_HOME=$root/home/$1/.vboxsim "$root/usr/bin/VBoxManage" list vms |
        sed -n "s/^\"$2\" {\(.*\)}\$/\1/p" | head -n 1
}

# Machines the demo world lacks but the error paths need: a name two machines
# share, and names with terminal controls and line breaks.
more_machines() {
    local name k=0
    vboxmanage alice createvm --name Twin --basefolder "$root/home/alice/twins/1" --register
    vboxmanage alice createvm --name Twin --basefolder "$root/home/alice/twins/2" --register
    for name in $'Evil\e[31m red' $'Two\nLines' $'\u202eReversed'; do
        k=$((k + 1))
        vboxmanage bob createvm --name "$name" --basefolder "$root/home/bob/odd/$k" --register
    done
}

# Every command with good and bad input, in an order that builds on itself.
session() {
    local login
    login=$(id -un)
    # Usage, help, version, unknown things.
    run
    run --help
    run -h
    run vms --help
    run --version
    run users --version
    run --version=2
    run frobnicate
    run users --verbose
    run users --yes
    run users extra
    run users --json=yes
    run vms alice --delay 5
    run set alice Database --delay
    run --host windows users
    run_env BRAMBLET_HOST=bogus users
    run --root "$work/no-such-folder" users
    run --root= users
    run --settings= policy
    run -- users
    run -- set alice Database --delay 1
    run set alice -- Database --delay 1
    # Reading.
    run users
    run users --json
    run vms
    run vms alice bob
    run vms "$login"
    run vms alice
    run vms bob
    run vms bob --json
    run vms alice --json
    run vms nobody
    run_env VBOXSIM_FAIL=error vms alice
    run_env VBOXSIM_FAIL=error vms alice --json
    run_env VBOXSIM_FAIL=error:showvminfo vms bob
    run_env VBOXSIM_FAIL=error:showvminfo vms bob --json
    run --root "$work/empty" vms alice
    run --root "$work/empty" --host macos set alice Database --delay 1
    # set: good values, bad values, every refusal.
    run set alice
    run set alice Database
    run set alice Database --delay 30
    run set alice Database --delay=25 --json
    run set alice Database --autostart off
    run set alice Database --autostart on --stop-type savestate
    run set alice Database --stop-type poweroff --json
    run set alice Database --delay 12 --delay 13
    run set alice sandbox --stop-type poweroff
    run set alice sandbox --autostart off --stop-type poweroff
    run set alice Database --delay 61
    run set alice Database --delay -1
    run set alice Database --delay abc
    run set alice Database --autostart maybe
    run set alice Database --stop-type bogus
    run set alice "Web Server" --delay 5
    run set alice Kali --autostart on
    run set alice Nope --delay 1
    run set alice 01234567-89ab-cdef-0123-456789abcdef --delay 1
    run set alice Twin --delay 1
    run set alice "$(uuid_of alice Twin)" --delay 2
    run set alice "$(uuid_of alice Database | tr a-f A-F)" --delay 3 --json
    run set nobody Database --delay 1
    run set bob $'Two\nLines' --delay 1
    run set bob $'Evil\e[31m red' --delay 1 --json
    run_env VBOXSIM_FAIL=error set alice Database --delay 1
    run_env VBOXSIM_FAIL=error:modifyvm set alice Database --delay 1
    # The policy.
    run policy
    run policy --json
    run policy --startup-delay 5
    run policy default
    run policy default maybe
    run policy default allow --startup-delay 5
    run policy default deny
    run policy default allow --json
    run policy user alice
    run policy user alice perhaps
    run policy user alice deny
    run policy user alice allow --json
    run policy user "$login" deny --startup-delay 30
    run policy user bob --startup-delay 120
    run policy user bob --startup-delay=4000
    run policy user bob --startup-delay -1
    run policy user bob --startup-delay x
    run policy user bob default --startup-delay default
    run policy user nobody allow
    run policy user $'Bad\e[2Jname' allow
    run policy frob
    run policy --json
    # config, status, doctor before an install.
    run config
    run config --json
    run config extra
    run status
    run status --json
    run --host macos status
    run --host macos status --json
    run doctor
    run doctor --json
    run doctor extra
    run doctor --last-boot
    run doctor --last-boot --json
    run doctor --yes
    # install and uninstall, Linux layout then macOS.
    run install extra
    run install
    run install --json
    run_env VBOXSIM_FAIL=error install --yes
    run_env VBOXSIM_FAIL=error install --yes --json
    run install --yes
    snapshot
    run status
    run status --json
    run doctor
    run doctor --json
    # The world boots (a user the policy denies makes its status 1): what the
    # boot service logged.
    "$build/bin/sandbox-boot" "$root" boot >"$work/boot.log" 2>&1 || true
    run doctor --last-boot
    run doctor --last-boot --json
    run install --yes --json --start-vms
    run install --yes --start-vms --no-start-vms
    run install --yes --no-start-vms --start-vms --json
    snapshot
    run uninstall extra
    run uninstall
    snapshot
    run uninstall --json
    run status
    run --host macos install --yes
    snapshot
    run --host macos status
    run --host macos doctor --json
    run --host macos uninstall --json
    snapshot
    # A step that fails: the service manager refuses.
    cp "$root/usr/bin/systemctl" "$work/systemctl.saved"
    printf '#!/bin/sh\necho "systemctl: refused $*" >&2\nexit 1\n' >"$root/usr/bin/systemctl"
    run install --yes
    run install --yes --json
    run uninstall
    run uninstall --json
    cp "$work/systemctl.saved" "$root/usr/bin/systemctl"
    run install --yes
    # Nothing set to start any more: install offers to remove the service.
    # (the boot above started some; only a stopped machine can be changed)
    vboxmanage alice simstate "Web Server" poweroff
    vboxmanage alice simstate Database poweroff
    vboxmanage "$login" simstate "Build Agent" poweroff
    vboxmanage bob simstate "CI Runner" poweroff
    run set alice "Web Server" --autostart off
    run set alice Database --autostart off
    run set "$login" "Ubuntu Server" --autostart off
    run set "$login" "Build Agent" --autostart off
    run set "$login" Archive --autostart off
    run set bob "CI Runner" --autostart off
    run install
    run install --yes --json
    run status
    run doctor
    run doctor --json
    snapshot
}

one_session() { # program, capture folder
    bin=$1
    out=$2
    n=0
    mkdir -p "$out"
    rm -rf -- "$work/empty"
    mkdir -p "$work/empty"
    "$here/scripts/demo-world.sh" "$root" "$build" >"$out/world.log" 2>&1 ||
        { cat "$out/world.log" >&2; echo "cli-compare: no demo world" >&2; exit 2; }
    (
        unset BRAMBLET_ROOT BRAMBLET_BUNDLE BRAMBLET_SETTINGS BRAMBLET_PRIVILEGES BRAMBLET_HOST \
            BRAMBLET_LOG_DIR BRAMBLET_START_LOG VBOXSIM_FAIL VBOXSIM_HOME
        # shellcheck disable=SC1091
        . "$root/demo.env"
        export LC_ALL=C.UTF-8
        more_machines
        # Names for what each world makes up afresh.
        {
            echo "s|$(cat "$root/second-volume")|<second volume>|g"
            for home in "$root"/home/*; do
                user=${home##*/}
                k=0
                while read -r id; do
                    k=$((k + 1))
                    echo "s/$id/<uuid $user $k>/gI"
                done < <(VBOXSIM_HOME=$home/.vboxsim "$root/usr/bin/VBoxManage" list vms |
                    sed -n 's/.*{\([0-9a-fA-F-]*\)}$/\1/p')
            done
        } >"$out/names.sed"
        session
    )
    for file in "$out"/[0-9]*; do
        sed -i -f "$out/names.sed" "$file"
    done
}

one_session "$old" "$work/old"
one_session "$new" "$work/new"

if [ -n "${CLI_COMPARE_KEEP:-}" ]; then
    mkdir -p "$CLI_COMPARE_KEEP"
    cp -R "$work/old" "$work/new" "$CLI_COMPARE_KEEP/"
fi
cases=$(find "$work/new" -name '*.args' | wc -l)
if diff -r -x world.log -x names.sed "$work/old" "$work/new"; then
    echo "cli-compare: same output, error output and exit status in all $cases runs, and" \
        "the same files at every snapshot"
    exit 0
fi
echo "cli-compare: the two programs differ (above: old, then new)" >&2
exit 1
