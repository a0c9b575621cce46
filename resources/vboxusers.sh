#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the human users of this machine, one name per line: the accounts that
# can log in and own a home folder, not the system's service accounts.
#   macOS: local directory users with a user id from 500, names not starting "_".
#   Linux: passwd entries with a user id from UID_MIN to UID_MAX of
#          /etc/login.defs (1000 and 60000 when it does not say) whose shell is a
#          login shell: one /etc/shells lists, or, without that file, any but
#          nologin and false.

case "$(uname -s)" in
Darwin)
    dscl . -list /Users UniqueID 2>/dev/null |
        while read -r name uid; do
            case "$name" in _*) continue ;; esac
            case "$uid" in '' | *[!0-9]*) continue ;; esac
            [ "$uid" -ge 500 ] && printf '%s\n' "$name"
        done
    ;;
*)
    login_def() { # key, default: the last line naming the key wins
        value=
        if [ -r /etc/login.defs ]; then
            while read -r key rest || [ -n "$key" ]; do
                [ "$key" = "$1" ] && value=${rest%%[[:space:]]*}
            done </etc/login.defs
        fi
        case "$value" in '' | *[!0-9]*) value=$2 ;; esac
        printf '%s' "$value"
    }
    uid_min=$(login_def UID_MIN 1000)
    uid_max=$(login_def UID_MAX 60000)
    getent passwd 2>/dev/null |
        while IFS=: read -r name _ uid _ _ _ shell; do
            case "$uid" in '' | *[!0-9]*) continue ;; esac
            if [ "$uid" -lt "$uid_min" ] || [ "$uid" -gt "$uid_max" ]; then continue; fi
            [ -n "$shell" ] || shell=/bin/sh
            if [ -r /etc/shells ]; then
                grep -qxF -- "$shell" /etc/shells || continue
            else
                case "$shell" in */nologin | */false) continue ;; esac
            fi
            printf '%s\n' "$name"
        done
    ;;
esac
exit 0
