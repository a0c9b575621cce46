#!/bin/sh
# Prints the human users of this machine, one name per line: the accounts that
# can log in and own a home folder, not the system's service accounts.
#   macOS: local directory users with a user id from 500, names not starting "_".
#   Linux: passwd entries with a user id from 1000 (not 65534, "nobody") whose
#          shell lets them log in.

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
    getent passwd 2>/dev/null |
        while IFS=: read -r name _ uid _ _ _ shell; do
            case "$uid" in '' | *[!0-9]*) continue ;; esac
            if [ "$uid" -lt 1000 ] || [ "$uid" -eq 65534 ]; then continue; fi
            case "$shell" in */nologin | */false) continue ;; esac
            printf '%s\n' "$name"
        done
    ;;
esac
exit 0
