#!/usr/bin/env bash
# Sets up, builds and runs Bramblet.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/setup.sh" "$build"
exec "$build/bin/bramblet" "$@"
