#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Finishes the packages CPack made (run by cpack after packing, see
# cmake/Packaging.cmake), so that they pass lintian and two packings of one
# tree are the same bytes:
# - each -dbgsym package (.ddeb) lists its files in md5sums by their paths in
#   the package (CPack lists its own staging paths), gets the documentation of
#   the package whose symbols it holds (/usr/share/doc/PACKAGE-dbgsym, a link
#   to /usr/share/doc/PACKAGE, as debhelper does: its copyright and
#   changelog), and is packed again with every date at SOURCE_DATE_EPOCH (when
#   set) and its modes whatever the packer's umask;
# - each .deb's members are marked 0644 in its ar header, as dpkg-deb marks
#   them (CPack writes the modes the packer's umask gave).
#   finish-packages.sh PACKAGE-FILE...
set -eu
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

finish_dbgsym() { # ddeb
    root=$work/root
    rm -rf -- "$root"
    dpkg-deb -R "$1" "$root"
    package=$(dpkg-deb -f "$1" Package)
    (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' |
        LC_ALL=C sort -z | xargs -0 -r md5sum) >"$root/DEBIAN/md5sums"
    mkdir -p "$root/usr/share/doc"
    ln -sfn "${package%-dbgsym}" "$root/usr/share/doc/$package"
    find "$root" -type d -exec chmod 0755 {} +
    find "$root" -type f -exec chmod 0644 {} +
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    fi
    dpkg-deb --root-owner-group -Zxz -z1 --build "$root" "$work/package.ddeb" >/dev/null
    mv -- "$work/package.ddeb" "$1"
}

# An ar member's header is 60 bytes: its mode is 8 bytes at 40, its size 10
# at 48; the members follow the 8 bytes of "!<arch>\n", each padded to even.
ar_modes_0644() { # deb
    total=$(stat -c %s -- "$1")
    offset=8
    while [ "$offset" -lt "$total" ]; do
        size=$(dd if="$1" bs=1 skip=$((offset + 48)) count=10 2>/dev/null | tr -d ' ')
        case $size in '' | *[!0-9]*)
            echo "finish-packages.sh: $1: no ar member at byte $offset" >&2
            return 1
            ;;
        esac
        printf '100644  ' | dd of="$1" bs=1 seek=$((offset + 40)) conv=notrunc 2>/dev/null
        offset=$((offset + 60 + size + size % 2))
    done
}

for package in "$@"; do
    case $package in
    *.ddeb) finish_dbgsym "$package" ;;
    *.deb) ar_modes_0644 "$package" ;;
    esac
done
