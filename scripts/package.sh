#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages bramblet-cli and bramblet (and their -dbgsym
# packages of debug symbols) with CPack, then checks them with lintian.
#   scripts/package.sh [BUILD_DIR]       (default: build-package)
#   BRAMBLET_CLI_ONLY=1 scripts/package.sh   bramblet-cli alone, without Qt Widgets
# The packages land in BUILD_DIR/packages. The build is configured for
# /usr with Debian's hardening flags and without the window's update check
# (a package manager updates packaged programs), and builds what is packaged
# alone: no simulator, tests or benchmarks. Every date in the packages is the
# changelog's (SOURCE_DATE_EPOCH), so two packings of one tree are the same.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-package}
cli_only=OFF
[ -n "${BRAMBLET_CLI_ONLY:-}" ] && cli_only=ON

for tool in cmake cpack dpkg-deb dpkg-shlibdeps dpkg-buildflags dpkg-parsechangelog objcopy; do
    if ! command -v "$tool" >/dev/null; then
        echo "package.sh: $tool is missing (scripts/setup.sh installs what the build needs)" >&2
        exit 1
    fi
done

# Debian's flags: fortified functions, stack protector, relro, bind now. Given
# on the command line, since CMake reads them from the environment only when a
# build folder is first configured.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
    -DBRAMBLET_CLI_ONLY="$cli_only" -DBRAMBLET_PACKAGED=ON -DBRAMBLET_TESTS=OFF >/dev/null
cmake --build "$build" -j "${BRAMBLET_JOBS:-$(nproc)}"
build=$(cd "$build" && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$build/packaging/changelog.Debian" -S Timestamp)
fi
export SOURCE_DATE_EPOCH

rm -rf -- "$build/packages"
(cd "$build" && cpack -B "$build/packages" >/dev/null)
rm -rf -- "$build/packages/_CPack_Packages"
echo "Packages in $build/packages:"
ls -1 "$build/packages"
"$here/tests/packaging/check-packages.sh" "$build/packages"

if ! command -v lintian >/dev/null; then
    echo "lintian is missing (apt-get install lintian): the packages were not checked" >&2
    exit 0
fi
# Every .deb and .ddeb; the programs are built hardened, so a hardening tag is
# a fault of this script. (hardening-no-fortify-functions is left to lintian's
# own judgement: it also shows for a program built fortified whose calls all
# take buffers of sizes the compiler cannot know.)
exec "$here/tests/packaging/lint-packages.sh" "$build/packages"
