#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the VirtualBox machines set to start at boot. launchd runs this once
# when the machine boots, with the autostart configuration file as its one
# argument. It waits (for a bounded time) until the volumes listed in "vmvolumes"
# beside it are mounted, since the machines live there, then runs VirtualBox's
# VBoxAutostart for every user of the machine as that user, through "runasuser"
# beside it. VBoxAutostart reads the configuration file and decides which of the
# user's machines it may start.
#
# Environment, all optional:
#   VBOX_APP_HOME          folder of VirtualBox's tools
#                          (default /Applications/VirtualBox.app/Contents/MacOS)
#   BRAMBLET_VOLUME_WAIT   seconds to wait, in all, for the listed volumes (default 300)
#   BRAMBLET_START_LOG     file to append the log lines to, "-" for standard error
#                          (default: the system log through logger)
#   BRAMBLET_USERS_SCRIPT  program printing the users to start machines for, one a
#                          line (default: the machine's human users)
#   BRAMBLET_MOUNT_CHECK   program given a mount point, exiting 0 when it is mounted
#                          (default: the system's own mount table)

set -u
set -f # user names and volume names are never patterns
# Names are split at line ends only: a blank in a name never makes two.
IFS='
'

config=${1:-/etc/vbox/autostart.cfg}
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
volumes_file=$here/vmvolumes
runasuser=$here/runasuser
vbox_home=${VBOX_APP_HOME:-/Applications/VirtualBox.app/Contents/MacOS}
autostart=$vbox_home/VBoxAutostart
wait_limit=${BRAMBLET_VOLUME_WAIT:-300}
case "$wait_limit" in '' | *[!0-9]*) wait_limit=300 ;; esac

say() {
    if [ -n "${BRAMBLET_START_LOG:-}" ] && [ "$BRAMBLET_START_LOG" != - ]; then
        printf '%s\n' "$*" >>"$BRAMBLET_START_LOG"
    elif [ -z "${BRAMBLET_START_LOG:-}" ] && command -v logger >/dev/null 2>&1; then
        logger -t vboxautostart -- "$*"
    else
        printf 'vboxautostart: %s\n' "$*" >&2
    fi
}

# Blanks and controls beyond ASCII, as UTF-8 bytes (grep here sees bytes):
# U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and
# U+3000; the C1 controls U+0080 to U+009F; and U+FFFD, what a name that is not
# UTF-8 becomes when read. Bramblet judges names the same way.
wide_blank=$(printf '\302[\205\240]|\341\232\200|\342\200[\200-\212\250\251\257]|\342\201\237|\343\200\200')
wide_control=$(printf '\302[\200-\237]')
replacement=$(printf '\357\277\275')
holds() { # text, extended pattern of bytes
    printf '%s' "$1" | LC_ALL=C grep -Eq -e "$2"
}

# Why the name cannot be passed on safely; nothing when it can. A name left
# out is told; "h2 root" never becomes a run as root.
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

# The value as one word for the shell that runasuser starts.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

is_mounted() {
    if [ -n "${BRAMBLET_MOUNT_CHECK:-}" ]; then
        "$BRAMBLET_MOUNT_CHECK" "$1"
        return
    fi
    [ "$1" = / ] && return 0
    [ -d "$1" ] || return 1
    case "$(uname -s)" in
    Darwin)
        mount | grep -F -q -- " on $1 ("
        ;;
    *)
        if command -v mountpoint >/dev/null 2>&1; then
            mountpoint -q -- "$1"
        else
            # /proc/mounts writes a blank in a mount point as \040.
            awk -v point="$(printf '%s' "$1" | sed 's/ /\\040/g')" \
                '$2 == point { found = 1 } END { exit !found }' /proc/mounts
        fi
        ;;
    esac
}

# The machine's human users, as vboxusers.sh lists them.
list_users() {
    if [ -n "${BRAMBLET_USERS_SCRIPT:-}" ]; then
        "$BRAMBLET_USERS_SCRIPT"
        return
    fi
    case "$(uname -s)" in
    Darwin)
        dscl . -list /Users UniqueID 2>/dev/null |
            while IFS=' 	' read -r name uid; do
                case "$name" in _*) continue ;; esac
                case "$uid" in '' | *[!0-9]*) continue ;; esac
                [ "$uid" -ge 500 ] && printf '%s\n' "$name"
            done
        ;;
    *)
        getent passwd 2>/dev/null |
            while IFS=: read -r name _ uid _ _ _ shell; do
                case "$uid" in '' | *[!0-9]*) continue ;; esac
                if [ "$uid" -lt 1000 ] || [ "$uid" -eq 65534 ]; then continue; fi
                case "$shell" in */nologin | */false) continue ;; esac
                printf '%s\n' "$name"
            done
        ;;
    esac
}

wait_for_volumes() {
    [ -f "$volumes_file" ] || return 0
    deadline=$(($(date +%s) + wait_limit))
    while IFS= read -r volume <&3 || [ -n "$volume" ]; do
        [ -n "$volume" ] || continue
        case "$volume" in
        /*) point=$volume ;;
        *) point=/Volumes/$volume ;;
        esac
        while ! is_mounted "$point"; do
            if [ "$(date +%s)" -ge "$deadline" ]; then
                break
            fi
            sleep 1
        done
        if is_mounted "$point"; then
            say "Volume $point is mounted"
        else
            say "Volume $point is still not mounted after waiting up to $wait_limit seconds; going on without it"
        fi
    done 3<"$volumes_file"
}

if [ ! -r "$config" ]; then
    say "Cannot read the autostart configuration $config; no machine is started"
    exit 1
fi
if [ ! -x "$autostart" ]; then
    say "VirtualBox's VBoxAutostart is not at $autostart; no machine is started"
    exit 1
fi
if [ ! -x "$runasuser" ]; then
    say "runasuser is not at $runasuser; no machine is started"
    exit 1
fi

wait_for_volumes

# The run's own lines end in a random token of this run, which no line quoted
# from VBoxAutostart (whose output a user's machine names fill) carries.
token=$(od -An -N8 -tx1 /dev/urandom 2>/dev/null | tr -d ' \n')
if [ -z "$token" ]; then
    say "No random token could be made (/dev/urandom); no machine is started"
    exit 1
fi
say "Starting the machines set to start at boot, every user's in turn [run $token]"
# --verbose: without it VBoxAutostart does not say which machines it started.
start_command="$(quote "$autostart") --start --verbose --config $(quote "$config")"
failures=0
for user in $(list_users); do
    if why=$(unsafe_name "$user") && [ -n "$why" ]; then
        say "Left out user $user: $why, so it cannot be passed on safely; none of their machines is started"
        continue
    fi
    if output=$("$runasuser" "$user" "$start_command" 2>&1); then
        say "Started the machines of $user [run $token]"
    else
        status=$?
        failures=$((failures + 1))
        say "Starting the machines of $user failed (status $status) [run $token]"
    fi
    if [ -n "$output" ]; then
        printf '%s\n' "$output" | while IFS= read -r line; do
            say "$user: $line"
        done
    fi
done
say "Every user's start has ended"
[ "$failures" -eq 0 ]
