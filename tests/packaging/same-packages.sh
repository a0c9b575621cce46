#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails unless the two packings of pack-twice.sh made the same packages, byte
# for byte; names what differs (with diffoscope, when installed, how).
#   same-packages.sh OUT
set -uo pipefail
out=$1
first=$(cd "$out/first" && ls) || exit 1
second=$(cd "$out/second" && ls) || exit 1
if [ -z "$first" ]; then
    echo "FAILED: no packages in $out/first"
    exit 1
fi
if [ "$first" != "$second" ]; then
    printf 'FAILED: the packings made different files:\n%s\n---\n%s\n' "$first" "$second"
    exit 1
fi
status=0
while IFS= read -r name; do
    if cmp -s -- "$out/first/$name" "$out/second/$name"; then
        echo "same: $name"
    else
        echo "FAILED: $name differs between the two packings"
        command -v diffoscope >/dev/null && diffoscope -- "$out/first/$name" "$out/second/$name" | head -n 60
        status=1
    fi
done <<<"$first"
exit "$status"
