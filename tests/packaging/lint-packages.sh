#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lintian on every package in a folder, .deb and .ddeb: fails on any error or
# warning but those README.md explains ("Building the packages"), and on a
# hardening tag (the packages are built hardened by scripts/package.sh; with
# --no-hardening, for a build without Debian's flags, those are not checked).
#   lint-packages.sh [--no-hardening] PACKAGE-DIR
set -uo pipefail
hardening=hardening-no-bindnow,hardening-no-relro,hardening-no-pie
if [ "${1:-}" = --no-hardening ]; then
    hardening=""
    shift
fi
dir=$1
if ! command -v lintian >/dev/null; then
    echo "SKIPPED: lintian is missing (apt-get install lintian; scripts/setup.sh installs it)"
    exit 77
fi
shopt -s nullglob
packages=("$dir"/*.deb "$dir"/*.ddeb)
if [ "${#packages[@]}" -eq 0 ]; then
    echo "FAILED: no packages in $dir"
    exit 1
fi
# initial-upload-closes-no-bugs: these packages are not uploaded to Debian.
suppressed=initial-upload-closes-no-bugs
status=0
lintian --fail-on error,warning --suppress-tags "$suppressed" "${packages[@]}" 2>&1 |
    grep -v '^running with root privileges' || true
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
if [ -n "$hardening" ]; then
    if lintian -I --tags "$hardening" "${packages[@]}" 2>&1 | grep -v '^running with root' | grep .; then
        echo "FAILED: not hardened"
        status=1
    fi
fi
[ "$status" -eq 0 ] && echo "lintian: no error or warning in ${#packages[@]} packages"
exit "$status"
