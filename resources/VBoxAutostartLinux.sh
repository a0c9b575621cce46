#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts or stops the VirtualBox machines set to start at boot, for every user of
# the machine. systemd runs it from Bramblet's unit:
#   VBoxAutostartLinux.sh start|stop VBOXAUTOSTART CONFIG [VBOXMANAGE]
# For each user, all users at once as VirtualBox's own service does, it runs
# VirtualBox's VBoxAutostart --start (or --stop) with the configuration file, as
# that user, through "runasuser" beside it; the users are the ones
# "vboxusers.sh" beside it prints. VBoxAutostart reads the configuration and
# decides which machines it may start; at stop it applies each machine's
# autostop type.
#
# Under systemd each user's start runs in a scope of its own in the user's slice
# (systemd-run --scope), so VBoxSVC and the machines it starts are never in the
# unit's control group: whatever systemd does to the unit (a failed start, a
# stop, a restart) kills none of them. The scope is ordered before the unit, so
# at shutdown the unit's stop runs while the machines still do.
#
# At shutdown a machine still running after its stop type's attempt (a guest
# that ignores ACPI, a stop type "disabled") is saved, then powered off, all
# within the unit's stop time, so none is left for systemd to kill:
#   BRAMBLET_STOP_WAIT     seconds each user's VBoxAutostart --stop may take (600)
#   BRAMBLET_SAVE_WAIT     seconds a save may take (60)
#   BRAMBLET_POWEROFF_WAIT seconds a power-off may take (15)
#
# Each user's start may take BRAMBLET_START_WAIT seconds (9000: the user's
# startup delay and a machine's, an hour each, and half an hour for the starts);
# one still running then is ended and told, so no user holds up the others.
#
# One line per user tells the outcome, with VBoxAutostart's lines below it:
# on standard output (the journal), or appended to the file BRAMBLET_START_LOG
# names. The script fails only when nothing could be tried (a program missing,
# the configuration unreadable); a user's failed run is told, not fatal.
# The first line of a run and every outcome line end in " [run TOKEN]", a
# random token of this run; VirtualBox's lines, which a user's machine names
# can fill, are quoted beneath as "USER: ..." and never carry it.
#
# A user name the script cannot pass on as one word (empty, a blank or control
# character in it, a leading "-", not UTF-8) or that is not root but has user
# id 0 is left out, with the reason.

set -u
set -f # user names are never patterns
# Names are split at line ends only: a blank in a name never makes two.
IFS='
'

unit=${BRAMBLET_UNIT:-bramblet-vboxautostart.service}
stop_wait=${BRAMBLET_STOP_WAIT:-600}
save_wait=${BRAMBLET_SAVE_WAIT:-60}
poweroff_wait=${BRAMBLET_POWEROFF_WAIT:-15}
start_wait=${BRAMBLET_START_WAIT:-9000}
case "$start_wait" in '' | *[!0-9]*) start_wait=9000 ;; esac
# timeout takes 0 for no bound at all.
[ "$start_wait" -gt 0 ] 2>/dev/null || start_wait=9000
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
self=$here/$(basename -- "$0")
runasuser=$here/runasuser
users_script=$here/vboxusers.sh

# One write per call, so the lines of users running side by side do not mix.
# Under systemd each line is a journal entry of the unit's own, also when
# written from a user's scope (where standard output would count as the
# scope's): journalctl -u finds what root logs with OBJECT_SYSTEMD_UNIT.
say() {
    if [ -n "${BRAMBLET_START_LOG:-}" ]; then
        printf '%s\n' "$*" >>"$BRAMBLET_START_LOG"
    elif under_systemd && [ "$(id -u)" -eq 0 ] && command -v logger >/dev/null 2>&1; then
        printf '%s\n' "$*" | while IFS= read -r line; do
            printf 'MESSAGE=%s\nOBJECT_SYSTEMD_UNIT=%s\nSYSLOG_IDENTIFIER=%s\nPRIORITY=6\n' \
                "$line" "$unit" "$(basename -- "$self")" | logger --journald ||
                printf '%s\n' "$line"
        done
    else
        printf '%s\n' "$*"
    fi
}

# Blanks and controls beyond ASCII, as UTF-8 bytes (the shell and grep here
# see bytes): U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
# U+205F and U+3000; the C1 controls U+0080 to U+009F; and U+FFFD, what a
# name that is not UTF-8 becomes when read. Bramblet judges names the same way.
wide_blank=$(printf '\302[\205\240]|\341\232\200|\342\200[\200-\212\250\251\257]|\342\201\237|\343\200\200')
wide_control=$(printf '\302[\200-\237]')
replacement=$(printf '\357\277\275')
holds() { # text, extended pattern of bytes
    printf '%s' "$1" | LC_ALL=C grep -Eq -e "$2"
}

# Why the name cannot be passed on safely; nothing when it can.
unsafe_name() { # user
    case $1 in
    '') echo "the name is empty" ;;
    -*) echo "the name begins with '-'" ;;
    *[[:space:]]*) echo "the name holds a blank" ;;
    *[[:cntrl:]]*) echo "the name holds a control character" ;;
    *)
        if ! printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 ||
            holds "$1" "$replacement"; then
            echo "the name is not UTF-8"
        elif holds "$1" "$wide_blank"; then
            echo "the name holds a blank"
        elif holds "$1" "$wide_control"; then
            echo "the name holds a control character"
        elif [ "$1" != root ] && [ "$(id -u -- "$1" 2>/dev/null)" = 0 ]; then
            echo "the name is not root but has user id 0"
        fi
        ;;
    esac
}

# A random token for this run's own lines.
new_token() {
    od -An -N8 -tx1 /dev/urandom 2>/dev/null | tr -d ' \n'
}

# The value as one word for the shell that runasuser starts.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# The outcome line with the user's own lines below it, as one block.
report() { # user, outcome, output
    block=$2
    if [ -n "$3" ]; then
        block="$block
$(printf '%s\n' "$3" | sed "s/^/$(printf '%s' "$1" | sed 's/[\\/&]/\\&/g'): /")"
    fi
    say "$block"
}

as_user() { # user, seconds, command line
    timeout --kill-after=5 "$2" "$runasuser" "$1" "$3"
}

# systemd runs this boot, and this script as a unit.
under_systemd() {
    [ -n "${INVOCATION_ID:-}" ] && [ -d /run/systemd/system ] &&
        command -v systemd-run >/dev/null 2>&1
}

# During a shutdown (or a boot of a sandbox, where nothing else would stop them)
# the machines left running are saved or powered off; on a plain stop or restart
# of the unit they go on running, outside its control group.
shutting_down() {
    under_systemd || return 0
    [ "$(systemctl is-system-running 2>/dev/null)" = stopping ]
}

# Runs the given command for one user: under systemd in a new scope in the
# user's slice, otherwise as it is.
in_user_scope() { # user, command...
    user=$1
    shift
    if under_systemd && uid=$(id -u -- "$user" 2>/dev/null); then
        systemd-run --quiet --scope --collect --slice="user-$uid.slice" \
            --description="VirtualBox machines of $user (Bramblet)" \
            --property=Before="$unit" -- "$@" && return 0
        # The command itself reports, and always with status 0.
        say "$user: no scope of their own could be made (systemd-run status $?); started from the unit"
    fi
    "$@"
}

user_start() { # user
    output=$(as_user "$1" "$start_wait" "exec $start_command" 2>&1)
    status=$?
    case $status in
    0) report "$1" "Started the machines of $1 [run $token]" "$output" ;;
    124 | 137) report "$1" "Starting the machines of $1 failed (status $status: still running after $start_wait s, ended) [run $token]" "$output" ;;
    *) report "$1" "Starting the machines of $1 failed (status $status) [run $token]" "$output" ;;
    esac
}

# The UUIDs of the user's running machines, one a line.
running_machines() { # user
    as_user "$1" "$save_wait" "$(quote "$vboxmanage") list runningvms" 2>/dev/null |
        sed -n 's/^".*" {\([0-9a-fA-F-]*\)}$/\1/p'
}

# A machine its stop type left running: saved, else powered off.
stop_left_running() { # user, uuid
    vm=$(quote "$2")
    if as_user "$1" "$save_wait" "$(quote "$vboxmanage") controlvm $vm savestate" >/dev/null 2>&1; then
        say "$1: machine {$2} was still running after its stop type: saved its state [run $token]"
    elif as_user "$1" "$poweroff_wait" "$(quote "$vboxmanage") controlvm $vm poweroff" >/dev/null 2>&1; then
        say "$1: machine {$2} was still running after its stop type and could not be saved: powered off [run $token]"
    else
        say "$1: machine {$2} could not be stopped: systemd will kill it [run $token]"
    fi
}

user_stop() { # user
    output=$(as_user "$1" "$stop_wait" "exec $stop_command" 2>&1)
    status=$?
    case $status in
    0) report "$1" "Stopped the machines of $1 [run $token]" "$output" ;;
    124 | 137) report "$1" "Stopping the machines of $1 failed (status $status: not done within $stop_wait s) [run $token]" "$output" ;;
    *) report "$1" "Stopping the machines of $1 failed (status $status) [run $token]" "$output" ;;
    esac
    shutting_down || return 0
    for vm in $(running_machines "$1"); do
        stop_left_running "$1" "$vm" &
    done
    wait
}

action=${1:-}
case "$action" in
start | stop) ;;
user)
    # One user's part, run by this script itself: user start|stop USER VBOXAUTOSTART CONFIG
    # VBOXMANAGE, with the run's token in BRAMBLET_RUN_TOKEN (never on a command line).
    shift
    action=$1 user=$2 autostart=$3 config=$4 vboxmanage=$5
    token=${BRAMBLET_RUN_TOKEN:-}
    # --verbose: without it VBoxAutostart does not say which machines it started.
    start_command="$(quote "$autostart") --start --verbose --config $(quote "$config")"
    user_start "$user"
    exit 0
    ;;
*)
    echo "usage: $0 start|stop VBOXAUTOSTART CONFIG [VBOXMANAGE]" >&2
    exit 2
    ;;
esac
autostart=${2:-/usr/lib/virtualbox/VBoxAutostart}
config=${3:-/etc/vbox/autostart.cfg}
vboxmanage=${4:-$(dirname -- "$autostart")/VBoxManage}
past=started
[ "$action" = stop ] && past=stopped

if [ ! -r "$config" ]; then
    say "Cannot read the autostart configuration $config; no machine is $past"
    exit 1
fi
for program in "$autostart" "$runasuser" "$users_script"; do
    if [ ! -x "$program" ]; then
        say "$program is missing or not executable; no machine is $past"
        exit 1
    fi
done
if ! listed=$("$users_script"); then
    say "$users_script failed; no machine is $past"
    exit 1
fi
token=$(new_token)
if [ -z "$token" ]; then
    say "No random token could be made (/dev/urandom); no machine is $past"
    exit 1
fi
export BRAMBLET_RUN_TOKEN="$token"
if [ "$action" = start ]; then
    say "Starting the machines set to start at boot, every user's at once [run $token]"
else
    say "Stopping the machines, every user's at once [run $token]"
fi
users=
for user in $listed; do
    if why=$(unsafe_name "$user") && [ -n "$why" ]; then
        say "Left out user $user: $why, so it cannot be passed on safely; none of their machines is $past"
    else
        users="$users$user
"
    fi
done

if [ "$action" = start ]; then
    for user in $users; do
        in_user_scope "$user" "$self" user start "$user" "$autostart" "$config" "$vboxmanage" &
    done
    wait
    say "Every user's start has ended"
else
    stop_command="$(quote "$autostart") --stop --verbose --config $(quote "$config")"
    for user in $users; do
        user_stop "$user" &
    done
    wait
    say "Every user's stop has ended"
fi
exit 0
