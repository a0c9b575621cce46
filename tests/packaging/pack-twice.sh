#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs this build tree twice with cpack, as scripts/package.sh does, into
# OUT/first and OUT/second: with different umasks, from different folders, at
# different times, and with no SOURCE_DATE_EPOCH of the caller's (the
# packaging's own default applies). The package tests check OUT/first and
# compare the two.
#   pack-twice.sh BUILD-DIR OUT
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
rm -rf -- "$out"
mkdir -p -- "$out"
start=$(date +%s)
for packing in first second; do
    mask=022
    [ "$packing" = second ] && mask=027
    # One second apart at least, so that a date taken from the clock differs.
    while [ "$packing" = second ] && [ "$(date +%s)" -le "$start" ]; do sleep 0.2; done
    if ! (cd "$out" && umask "$mask" && env -u SOURCE_DATE_EPOCH \
        cpack --config "$build/CPackConfig.cmake" -B "$out/$packing") >"$out/$packing.log" 2>&1; then
        echo "FAILED: cpack could not make the packages ($packing):"
        tail -n 40 "$out/$packing.log"
        exit 1
    fi
    rm -rf -- "$out/$packing/_CPack_Packages"
done
ls -l "$out/first"
