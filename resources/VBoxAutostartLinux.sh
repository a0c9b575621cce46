#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts or stops the VirtualBox machines set to start at boot, for every user of
# the machine. systemd runs it from Bramblet's unit (bramblet-cli ships it in
# /usr/libexec/bramblet):
#   VBoxAutostartLinux.sh start|stop [VBOXAUTOSTART CONFIG [VBOXMANAGE]]
# (without them: BRAMBLET_VBOXAUTOSTART, BRAMBLET_CONFIG, BRAMBLET_VBOXMANAGE,
# else VirtualBox's usual places). For each user, all users at once as
# VirtualBox's own service does, it runs VirtualBox's VBoxAutostart --start (or
# --stop) with the configuration file, as that user, through "runasuser" beside
# it; the users are the ones "vboxusers.sh" beside it prints. VBoxAutostart
# reads the configuration and decides which machines it may start; at stop it
# applies each machine's autostop type.
#
# Under systemd each user's start and stop runs in a transient unit that PID 1
# starts (systemd-run; a start in the user's slice, a stop in the root slice,
# which a shutdown does not stop first), outside the unit's sandbox: VBoxSVC
# and the machines it starts see none of the unit's hardening and are never in
# its control group, so whatever systemd does to the unit (a failed start, a
# stop, a restart) kills none of them. A user's start unit stays active while
# the machines run and is ordered before the unit, so at shutdown the unit's
# stop runs while the machines still do. The start keeps a copy of the
# configuration in the unit's runtime folder; the stop uses it, so the stop
# that runs at shutdown still works once "bramblet-cli uninstall" removed the
# configuration.
#
# At shutdown a machine still running after its stop type's attempt (a guest
# that ignores ACPI, a stop type "disabled", one started by hand) is saved,
# else powered off, all within the unit's stop time, so none is left for
# systemd to kill. A plain "systemctl stop" or "restart" does the same to the
# machines set to start at boot, so a restart's start brings every one of
# them back running (a saved machine resumes):
#   BRAMBLET_STOP_WAIT     seconds each user's VBoxAutostart --stop may take (600)
#   BRAMBLET_SAVE_WAIT     seconds a save may take (60)
#   BRAMBLET_POWEROFF_WAIT seconds a power-off may take (15)
# The same happens at the stop before the package is removed (see its prerm).
#
# Each user's start may take BRAMBLET_START_WAIT seconds (9000: the user's
# startup delay and a machine's, an hour each, and half an hour for the starts);
# one still running then is ended and told, so no user holds up the others.
# What VBoxAutostart writes is kept up to BRAMBLET_CAPTURE_BYTES (65536) per
# user; the rest is counted and dropped. The script waits for VBoxAutostart
# itself, never for the end of its output: a process it leaves behind holding
# the output open is told, not waited for.
#
# One line per user tells the outcome, with VBoxAutostart's lines below it:
# on standard output (the journal), or appended to the file BRAMBLET_START_LOG
# names. Under systemd each line is a journal entry with fields of its own:
# BRAMBLET_RUN (the run's token), BRAMBLET_ACTION (start, stop),
# BRAMBLET_USER, BRAMBLET_OUTCOME (started, stopped, failed, timed-out,
# left-out, saved, powered-off, unstoppable, begun, dispatched, ended) and BRAMBLET_OUTPUT=1
# on VirtualBox's own lines. The script fails only when nothing could be tried
# (a program missing, the configuration unreadable); a user's failed run is
# told, not fatal. The first line of a run and every outcome line end in
# " [run TOKEN]", a random token of this run; VirtualBox's lines, which a
# user's machine names can fill, are quoted beneath as "USER: ..." and never
# carry it.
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
capture_bytes=${BRAMBLET_CAPTURE_BYTES:-65536}
case "$start_wait" in '' | *[!0-9]*) start_wait=9000 ;; esac
# timeout takes 0 for no bound at all.
[ "$start_wait" -gt 0 ] 2>/dev/null || start_wait=9000
case "$capture_bytes" in '' | *[!0-9]*) capture_bytes=65536 ;; esac
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
self=$here/$(basename -- "$0")
runasuser=$here/runasuser
users_script=$here/vboxusers.sh

# systemd runs this boot, and this script as a unit.
under_systemd() {
    [ -n "${INVOCATION_ID:-}" ] && [ -d /run/systemd/system ] &&
        command -v systemd-run >/dev/null 2>&1
}

# One journal entry a line, with this run's fields: event USER OUTCOME TEXT.
# An empty USER or OUTCOME leaves that field out. One write per call, so the
# lines of users running side by side do not mix. Under systemd each line is a
# journal entry of the unit's own, also when written from a user's unit:
# journalctl -u finds what root logs with OBJECT_SYSTEMD_UNIT.
event() {
    ev_user=$1 ev_outcome=$2
    shift 2
    if [ -n "${BRAMBLET_START_LOG:-}" ]; then
        printf '%s\n' "$*" >>"$BRAMBLET_START_LOG"
    elif under_systemd && [ "$(id -u)" -eq 0 ] && command -v logger >/dev/null 2>&1; then
        first=1
        printf '%s\n' "$*" | while IFS= read -r line; do
            {
                printf 'MESSAGE=%s\nOBJECT_SYSTEMD_UNIT=%s\nSYSLOG_IDENTIFIER=%s\nPRIORITY=6\n' \
                    "$line" "$unit" "$(basename -- "$self")"
                printf 'BRAMBLET_RUN=%s\nBRAMBLET_ACTION=%s\n' "${token:-}" "${action:-}"
                [ -n "$ev_user" ] && printf 'BRAMBLET_USER=%s\n' "$ev_user"
                if [ "$first" = 1 ]; then
                    [ -n "$ev_outcome" ] && printf 'BRAMBLET_OUTCOME=%s\n' "$ev_outcome"
                else
                    printf 'BRAMBLET_OUTPUT=1\n'
                fi
            } | logger --journald || printf '%s\n' "$line"
            first=0
        done
    else
        printf '%s\n' "$*"
    fi
}

say() {
    event "" "" "$@"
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
report() { # user, outcome field, outcome line, output
    block=$3
    if [ -n "$4" ]; then
        block="$block
$(printf '%s\n' "$4" | sed "s/^/$(printf '%s' "$1" | sed 's/[\\/&]/\\&/g'): /")"
    fi
    event "$1" "$2" "$block"
}

as_user() { # user, seconds, command line
    timeout --kill-after=5 "$2" "$runasuser" "$1" "$3"
}

# Runs the command line as the user (as_user) and keeps at most capture_bytes
# of what it writes in $output, with a note on what was dropped; $status is
# its exit status. Waits for the command, not for the end of its output: the
# reader is ended once the command has, when something it left still holds
# the output open.
capture() { # user, seconds, command line
    output='' status=1 note=''
    if ! work=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-capture.XXXXXX"); then
        note="its output could not be kept (no temporary folder)"
        as_user "$1" "$2" "$3" >/dev/null 2>&1
        status=$?
        return
    fi
    mkfifo "$work/pipe"
    # In a session of its own: ended as one, dd and wc with it. dd copies
    # byte by byte (a pipe's partial reads would end a larger block count), so
    # what it read is kept when it is ended.
    # shellcheck disable=SC2016 # expanded by that shell
    setsid sh -c 'dd iflag=count_bytes count="$1" bs=1 of="$2" status=none; wc -c >"$3"' \
        sh "$capture_bytes" "$work/out" "$work/rest" <"$work/pipe" &
    reader=$!
    as_user "$1" "$2" "$3" >"$work/pipe" 2>&1
    status=$?
    # The reader ends at the end of the output; a process the command left
    # running may hold it open for ever: two seconds, then the reader goes.
    tries=0
    while kill -0 "$reader" 2>/dev/null && [ "$tries" -lt 20 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if kill -0 "$reader" 2>/dev/null; then
        kill -TERM "-$reader" 2>/dev/null || kill "$reader" 2>/dev/null
        note="a process it left running still held its output open; the rest is not read"
    fi
    wait "$reader" 2>/dev/null
    output=$(cat "$work/out" 2>/dev/null)
    rest=
    [ -f "$work/rest" ] && rest=$(tr -dc 0-9 <"$work/rest")
    if [ -n "$rest" ] && [ "$rest" -gt 0 ]; then
        note="${note:+$note; }$rest more bytes of its output were dropped (kept: the first $capture_bytes)"
    fi
    rm -rf -- "$work"
}

# What capture noted, as a line of the user's block.
with_note() {
    if [ -n "$note" ]; then
        printf '%s\n(Bramblet: %s)' "$output" "$note"
    else
        printf '%s' "$output"
    fi
}

# During a shutdown (or a boot of a sandbox, where nothing else would stop them)
# every machine left running is saved or powered off; on a plain stop or
# restart of the unit, those set to start at boot.
shutting_down() {
    under_systemd || return 0
    [ "$(systemctl is-system-running 2>/dev/null)" = stopping ]
}

# Runs this script's part for one user: under systemd in a transient unit in
# the user's slice that PID 1 starts, outside this unit's sandbox; otherwise
# as it is. A start's unit stays active while the user's machines run.
for_user() { # start|stop, user
    if under_systemd; then
        if ! uid=$(id -u -- "$2" 2>/dev/null); then
            event "$2" failed "No machine of $2 is ${past}: the user has no user id [run $token]"
            return 0
        fi
        if [ "$1" = start ]; then
            lasting="--slice=user-$uid.slice
--property=RemainAfterExit=yes
--property=Before=$unit"
        else
            # Started during the shutdown too, when the users' slices are
            # being stopped: in the root slice, which never is, and with none
            # of the default ordering against shutdown.target.
            lasting="--slice=-.slice
--property=DefaultDependencies=no
--property=Before=shutdown.target"
        fi
        # shellcheck disable=SC2086 # lasting is three words, one a line
        systemd-run --quiet --collect \
            --description="VirtualBox machines of $2 (Bramblet, $1)" \
            --property=Type=oneshot --property=TimeoutStartSec=infinity $lasting \
            --setenv=BRAMBLET_RUN_TOKEN="$token" --setenv=BRAMBLET_UNIT="$unit" \
            --setenv=BRAMBLET_STOP_WAIT="$stop_wait" --setenv=BRAMBLET_SAVE_WAIT="$save_wait" \
            --setenv=BRAMBLET_POWEROFF_WAIT="$poweroff_wait" \
            --setenv=BRAMBLET_START_WAIT="$start_wait" \
            --setenv=BRAMBLET_CAPTURE_BYTES="$capture_bytes" \
            --setenv=BRAMBLET_FINAL_STOP="$final" \
            -- "$self" user "$1" "$2" "$autostart" "$config" "$vboxmanage" && return 0
        # The part itself reports, and always with status 0.
        event "$2" failed "No machine of $2 is ${past}: no unit of their own could be made (systemd-run status $?) [run $token]"
        return 0
    fi
    "$self" user "$1" "$2" "$autostart" "$config" "$vboxmanage"
}

user_start() { # user
    capture "$1" "$start_wait" "exec $start_command"
    case $status in
    0) report "$1" started "Started the machines of $1 [run $token]" "$(with_note)" ;;
    124 | 137) report "$1" timed-out "Starting the machines of $1 failed (status $status: still running after $start_wait s, ended) [run $token]" "$(with_note)" ;;
    *) report "$1" failed "Starting the machines of $1 failed (status $status) [run $token]" "$(with_note)" ;;
    esac
}

# The UUIDs of the user's running machines, one a line: all of them, or only
# those set to start at boot.
running_machines() { # user, all|boot
    for vm in $(as_user "$1" "$save_wait" "$(quote "$vboxmanage") list runningvms" 2>/dev/null |
        head -c 1048576 | sed -n 's/^".*" {\([0-9a-fA-F-]*\)}$/\1/p'); do
        if [ "$2" = all ] || as_user "$1" "$save_wait" \
            "$(quote "$vboxmanage") showvminfo $(quote "$vm") --machinereadable" 2>/dev/null |
            head -c 1048576 | grep -qx 'autostart-enabled="on"'; then
            printf '%s\n' "$vm"
        fi
    done
}

# A machine its stop type left running: saved, else powered off.
stop_left_running() { # user, uuid
    vm=$(quote "$2")
    if as_user "$1" "$save_wait" "$(quote "$vboxmanage") controlvm $vm savestate" >/dev/null 2>&1; then
        event "$1" saved "$1: machine {$2} was still running after its stop type: saved its state [run $token]"
    elif as_user "$1" "$poweroff_wait" "$(quote "$vboxmanage") controlvm $vm poweroff" >/dev/null 2>&1; then
        event "$1" powered-off "$1: machine {$2} was still running after its stop type and could not be saved: powered off [run $token]"
    else
        event "$1" unstoppable "$1: machine {$2} could not be stopped: systemd will kill it [run $token]"
    fi
}

user_stop() { # user
    capture "$1" "$stop_wait" "exec $stop_command"
    case $status in
    0) report "$1" stopped "Stopped the machines of $1 [run $token]" "$(with_note)" ;;
    124 | 137) report "$1" timed-out "Stopping the machines of $1 failed (status $status: not done within $stop_wait s) [run $token]" "$(with_note)" ;;
    *) report "$1" failed "Stopping the machines of $1 failed (status $status) [run $token]" "$(with_note)" ;;
    esac
    # At shutdown (and before the package goes) every machine still running;
    # on a plain stop or a restart those set to start at boot, so the start
    # that follows brings each back (a saved machine resumes), and machines
    # started by hand and not set to start are left as they are.
    which=boot
    if [ "${BRAMBLET_FINAL_STOP:-0}" = 1 ] || shutting_down; then
        which=all
    fi
    for vm in $(running_machines "$1" "$which"); do
        stop_left_running "$1" "$vm" &
    done
    wait
}

action=${1:-}
case "$action" in
start | stop) ;;
user)
    # One user's part, run by this script itself: user start|stop USER
    # VBOXAUTOSTART CONFIG VBOXMANAGE, with the run's token in
    # BRAMBLET_RUN_TOKEN (never on a command line).
    shift
    action=$1 user=$2 autostart=$3 config=$4 vboxmanage=$5
    token=${BRAMBLET_RUN_TOKEN:-}
    # --verbose: without it VBoxAutostart does not say which machines it started.
    start_command="$(quote "$autostart") --start --verbose --config $(quote "$config")"
    stop_command="$(quote "$autostart") --stop --verbose --config $(quote "$config")"
    case "$action" in
    start) user_start "$user" ;;
    stop) user_stop "$user" ;;
    esac
    exit 0
    ;;
*)
    echo "usage: $0 start|stop [VBOXAUTOSTART CONFIG [VBOXMANAGE]]" >&2
    exit 2
    ;;
esac
autostart=${2:-${BRAMBLET_VBOXAUTOSTART:-/usr/lib/virtualbox/VBoxAutostart}}
config=${3:-${BRAMBLET_CONFIG:-/etc/vbox/autostart.cfg}}
vboxmanage=${4:-${BRAMBLET_VBOXMANAGE:-$(dirname -- "$autostart")/VBoxManage}}
token=
past=started
[ "$action" = stop ] && past=stopped

# A stop before the package's removal (its prerm leaves "final-stop" in the
# runtime folder) saves what the stop types leave running, as at shutdown.
final=0
# The start keeps the configuration it ran with for the stop (the runtime
# folder is systemd's, this unit's own, and goes when the unit stops).
kept=
if [ -n "${RUNTIME_DIRECTORY:-}" ]; then
    kept=${RUNTIME_DIRECTORY%%:*}/autostart.cfg
    if [ "$action" = start ]; then
        rm -f -- "$kept"
        if [ -r "$config" ] && cp -- "$config" "$kept" && chmod 0644 -- "$kept"; then
            config=$kept
        fi
    elif [ -r "$kept" ]; then
        config=$kept
    fi
    [ -e "${RUNTIME_DIRECTORY%%:*}/final-stop" ] && final=1
fi
export BRAMBLET_FINAL_STOP="$final"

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
    event "" begun "Starting the machines set to start at boot, every user's at once [run $token]"
else
    event "" begun "Stopping the machines, every user's at once [run $token]"
fi
users=
for user in $listed; do
    if why=$(unsafe_name "$user") && [ -n "$why" ]; then
        event "$user" left-out "Left out user $user: $why, so it cannot be passed on safely; none of their machines is $past"
    else
        users="$users$user
"
    fi
done

for user in $users; do
    # Said first: a user whose part ends without an outcome line is then
    # known as one never told.
    event "$user" dispatched "The $action of the machines of $user began [run $token]"
    for_user "$action" "$user" &
done
wait
if [ "$action" = start ]; then
    event "" ended "Every user's start has ended"
else
    event "" ended "Every user's stop has ended"
fi
exit 0
