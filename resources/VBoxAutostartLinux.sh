#!/bin/sh
# Starts or stops the VirtualBox machines set to start at boot, for every user of
# the machine. systemd runs it from Bramblet's unit:
#   VBoxAutostartLinux.sh start|stop VBOXAUTOSTART CONFIG
# For each user it runs VirtualBox's VBoxAutostart --start (or --stop) with the
# configuration file, as that user, through "runasuser" beside it; the users are
# the ones "vboxusers.sh" beside it prints. VBoxAutostart reads the configuration
# and decides which machines it may start; at stop it applies each machine's
# autostop type. systemd itself waits for the volumes the machines live on.
#
# One line per user tells the outcome: on standard output (the journal), or
# appended to the file BRAMBLET_START_LOG names.

set -u
set -f # user names are never patterns

action=${1:-}
autostart=${2:-/usr/lib/virtualbox/VBoxAutostart}
config=${3:-/etc/vbox/autostart.cfg}
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
runasuser=$here/runasuser
users_script=$here/vboxusers.sh

say() {
    if [ -n "${BRAMBLET_START_LOG:-}" ]; then
        printf '%s\n' "$*" >>"$BRAMBLET_START_LOG"
    else
        printf '%s\n' "$*"
    fi
}

# The value as one word for the shell that runasuser starts.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

case "$action" in
start) verb=Started doing=Starting past=started ;;
stop) verb=Stopped doing=Stopping past=stopped ;;
*)
    echo "usage: $0 start|stop VBOXAUTOSTART CONFIG" >&2
    exit 2
    ;;
esac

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

# --verbose: without it VBoxAutostart does not say which machines it started.
command="$(quote "$autostart") --$action --verbose --config $(quote "$config")"
failures=0
for user in $("$users_script"); do
    if output=$("$runasuser" "$user" "$command" 2>&1); then
        say "$verb the machines of $user"
    else
        status=$?
        failures=$((failures + 1))
        say "$doing the machines of $user failed (status $status)"
    fi
    if [ -n "$output" ]; then
        printf '%s\n' "$output" | while IFS= read -r line; do
            say "$user: $line"
        done
    fi
done
[ "$failures" -eq 0 ]
