#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes apply's document reader with libFuzzer for SECONDS (default 600):
#   scripts/fuzz.sh [SECONDS]
# Builds with clang into build-fuzz/ (or FUZZ_BUILD_DIR). New inputs go to
# build-fuzz/fuzz-corpus/, an input that finds a fault to build-fuzz/fuzz-found/;
# keep such an input as a test by copying it into tests/fuzz/corpus/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRAMBLET_FUZZ=ON >/dev/null
cmake --build "$build" --target apply_reader_fuzz -j "${JOBS:-3}"
mkdir -p "$build/fuzz-corpus" "$build/fuzz-found"
cp -n "$here"/tests/fuzz/corpus/* "$build/fuzz-corpus/"
cd "$build"
exec "$build/bin/apply_reader_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
    -artifact_prefix="$build/fuzz-found/" "$build/fuzz-corpus" "$here/tests/fuzz/corpus"
