#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a checker on files and fails when it fails or says anything at all
# (a hint or a style note too); skipped when the checker is not installed.
#   lint-files.sh PACKAGE -- CHECKER [ARGS...] FILE...
# PACKAGE is the Debian package that has the checker, for the skip message.
set -uo pipefail
package=$1
shift 2
if ! command -v "$1" >/dev/null; then
    echo "SKIPPED: $1 is missing (apt-get install $package; scripts/setup.sh installs it)"
    exit 77
fi
said=$("$@" 2>&1)
status=$?
# appstreamcli says that it found nothing to complain of.
said=$(grep -v '^✔ Validation was successful' <<<"$said")
if [ "$status" -ne 0 ] || [ -n "$said" ]; then
    echo "FAILED: $* (status $status):"
    echo "$said"
    exit 1
fi
echo "clean: $*"
