#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian packages in a folder: what each holds and needs.
#   check-packages.sh PACKAGE-DIR
# Prints one line per check ("ok ..." or "FAIL ..."); exits 1 when one failed.
# bramblet (the window) is checked only when its package is there (a
# BRAMBLET_CLI_ONLY build makes bramblet-cli alone).
set -uo pipefail
dir=$1
failed=0
ok() { echo "ok   $*"; }
fail() {
    echo "FAIL $*"
    failed=1
}
one() { # pattern: the one file matching it
    local found=("$dir"/$1)
    if [ "${#found[@]}" -ne 1 ] || [ ! -e "${found[0]}" ]; then
        fail "exactly one $1 in $dir"
        return 1
    fi
    echo "${found[0]}"
}
holds() { # deb, path...
    local deb=$1 listing
    shift
    listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
    for path in "$@"; do
        if grep -qx -- "$path" <<<"$listing"; then ok "$(basename "$deb") holds $path"; else
            fail "$(basename "$deb") lacks $path"
        fi
    done
}
# Every ELF program in the package is stripped, its symbols in the -dbgsym package.
stripped() { # deb
    local deb=$1 tree
    tree=$(mktemp -d)
    dpkg-deb -x "$deb" "$tree"
    local programs=0
    while IFS= read -r -d '' file; do
        head -c 4 "$file" | grep -q $'\x7fELF' || continue
        programs=$((programs + 1))
        if readelf -S "$file" | grep -q '\.debug_info'; then
            fail "$(basename "$deb"): ${file#"$tree"} still holds debug symbols"
        elif ! readelf -n "$file" | grep -q 'Build ID'; then
            fail "$(basename "$deb"): ${file#"$tree"} has no build ID to find its symbols by"
        fi
    done < <(find "$tree" -type f -print0)
    [ "$programs" -gt 0 ] && ok "$(basename "$deb"): $programs programs stripped"
    rm -rf -- "$tree"
}
lacks() { # deb, path...
    local deb=$1 listing
    shift
    listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
    for path in "$@"; do
        if grep -qx -- "$path" <<<"$listing"; then fail "$(basename "$deb") holds $path"; else
            ok "$(basename "$deb") leaves out $path"
        fi
    done
}
field() { dpkg-deb -f "$1" "$2"; }
# A -dbgsym package lists its files in md5sums by their paths in the package
# (each one, and nothing else), and its documentation is its package's.
dbgsym() { # ddeb, package whose symbols it holds
    local ddeb=$1 main=$2 files listed
    files=$(dpkg-deb -c "$ddeb" | awk '$1 ~ /^-/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)
    listed=$(dpkg-deb --ctrl-tarfile "$ddeb" | tar -xO ./md5sums | awk '{print $2}' | LC_ALL=C sort)
    if [ -n "$files" ] && [ "$files" = "$listed" ]; then
        ok "$(basename "$ddeb"): md5sums lists its $(wc -l <<<"$files") files by their paths"
    else
        fail "$(basename "$ddeb"): md5sums lists: $listed; the package holds: $files"
    fi
    if dpkg-deb -c "$ddeb" | grep -q -- " \./usr/share/doc/$main-dbgsym -> $main\$"; then
        ok "$(basename "$ddeb"): its documentation is $main's"
    else
        fail "$(basename "$ddeb"): no /usr/share/doc/$main-dbgsym link to $main"
    fi
}
# Everything in the package is root's, and nothing in it is writable by
# anyone else: sudo and the boot service run what is there.
owned_by_root() { # deb
    local deb=$1 loose
    loose=$(dpkg-deb -c "$deb" | awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w" ||
        $2 != "root/root" { print $1, $2, $6 }')
    if [ -z "$loose" ]; then
        ok "$(basename "$deb"): everything root's, writable by root alone"
    else
        fail "$(basename "$deb") holds entries others may write or own: $loose"
    fi
}

if cli=$(one 'bramblet-cli_*.deb'); then
    holds "$cli" /usr/bin/bramblet-cli /usr/libexec/bramblet/runasuser \
        /usr/libexec/bramblet/bramblet-readvms /usr/libexec/bramblet/bramblet-admin \
        /usr/share/bramblet/VBoxAutostartLinux.sh \
        /usr/libexec/bramblet/VBoxAutostartLinux.sh /usr/libexec/bramblet/vboxusers.sh \
        /usr/lib/systemd/system/bramblet-vboxautostart.service \
        /usr/share/bramblet/vboxusers.sh /usr/share/man/man8/bramblet-cli.8.gz \
        /usr/share/man/man5/bramblet-policy.5.gz \
        /usr/share/bash-completion/completions/bramblet-cli \
        /usr/share/doc/bramblet-cli/copyright /usr/share/doc/bramblet-cli/changelog.Debian.gz
    stripped "$cli"
    owned_by_root "$cli"
    depends=$(field "$cli" Depends)
    if grep -q 'libqt6core6' <<<"$depends" && ! grep -Eq 'libqt6(widgets|gui|network)' <<<"$depends"; then
        ok "bramblet-cli needs Qt Core only: $depends"
    else
        fail "bramblet-cli's dependencies: $depends"
    fi
    # The launchd files are the macOS layout's.
    lacks "$cli" /usr/share/bramblet/VBoxAutostartDarwin.sh \
        /usr/share/bramblet/org.virtualbox.vboxautostart.plist
    # Every program its scripts run is Essential or a dependency (awk is neither).
    if grep -Eqw 'awk|gawk|mawk' <(dpkg-deb --fsys-tarfile "$cli" | tar -xO --wildcards './usr/share/bramblet/*.sh'); then
        grep -q 'awk' <<<"$depends" && ok "bramblet-cli's scripts use awk, a dependency" ||
            fail "bramblet-cli's scripts use awk without depending on it"
    else
        ok "bramblet-cli's scripts need no awk"
    fi
    if ddeb=$(one 'bramblet-cli-dbgsym_*.ddeb'); then
        ok "bramblet-cli-dbgsym made"
        dbgsym "$ddeb" bramblet-cli
    fi
fi
if compgen -G "$dir/bramblet_*.deb" >/dev/null && window=$(one 'bramblet_*.deb'); then
    policy=/usr/share/polkit-1/actions/org.bramblet.administer.policy
    holds "$window" /usr/bin/bramblet /usr/libexec/bramblet/bramblet-askpass \
        "$policy" /usr/share/applications/bramblet.desktop \
        /usr/share/icons/hicolor/scalable/apps/bramblet.svg /usr/share/man/man1/bramblet.1.gz \
        /usr/share/doc/bramblet/copyright /usr/share/icons/hicolor/48x48/apps/bramblet.png \
        /usr/share/metainfo/org.bramblet.Bramblet.metainfo.xml
    stripped "$window"
    owned_by_root "$window"
    # The action names the helper where the package puts it.
    if dpkg-deb --fsys-tarfile "$window" | tar -xO ".$policy" |
        grep -q '>/usr/libexec/bramblet/bramblet-admin</annotate>'; then
        ok "the polkit action names /usr/libexec/bramblet/bramblet-admin"
    else
        fail "the polkit action does not name /usr/libexec/bramblet/bramblet-admin"
    fi
    depends=$(field "$window" Depends)
    grep -q "bramblet-cli (= $(field "$cli" Version))" <<<"$depends" &&
        ok "bramblet needs its bramblet-cli" || fail "bramblet's dependencies: $depends"
    # Without a platform plugin (a Recommends of Qt's GUI library) no window opens.
    grep -qw "qt6-qpa-plugins" <<<"$depends" &&
        ok "bramblet needs Qt's platform plugins" || fail "bramblet's dependencies: $depends"
    if ddeb=$(one 'bramblet-dbgsym_*.ddeb'); then
        dbgsym "$ddeb" bramblet
    fi
fi
exit "$failed"
