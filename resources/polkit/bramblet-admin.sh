#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Run by pkexec for the Bramblet window (the polkit action
# org.bramblet.administer names this file). Takes only the two forms the
# window uses:
#   bramblet-admin --check               the rights are granted: exit 0
#   bramblet-admin /bin/sh -c COMMAND    run one of the window's command lines
set -eu
if [ "$#" -eq 1 ] && [ "$1" = "--check" ]; then
    exit 0
fi
if [ "$#" -eq 3 ] && [ "$1" = "/bin/sh" ] && [ "$2" = "-c" ]; then
    exec /bin/sh -c "$3"
fi
echo "bramblet-admin: usage: bramblet-admin --check | /bin/sh -c COMMAND" >&2
exit 2
