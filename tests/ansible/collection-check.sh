#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The collection through the ecosystem's own checks, offline, on a copy laid
# out as ansible_collections/bramblet/autostart in a folder of its own:
#   sanity  ansible-test sanity --local: every check, none of the main ones skipped
#   lint    ansible-lint --strict (warnings fail too) at the collection's root
#           and on the example playbook, with the modules loaded to check the
#           options (a playbook giving a misspelt option must fail)
# Usage: collection-check.sh sanity|lint SOURCE_DIR   (exit 77: skipped)
set -euo pipefail
mode=$1
src=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
case "$mode" in
sanity) tool=ansible-test ;;
lint) tool=ansible-lint ;;
*) echo "usage: $0 sanity|lint SOURCE_DIR" >&2; exit 2 ;;
esac
command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/setup.sh installs it)"; exit 77; }
# The Python that runs Ansible (Debian's), whatever python3 comes first in PATH.
python=$(sed -n '1s/^#! *//p' "$(command -v "$tool")")
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

tmp=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-collection.XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT
# Everything the tools keep (ansible-test's environments, ansible-lint's cache) stays in $tmp.
export HOME=$tmp/home ANSIBLE_HOME=$tmp/home/.ansible ANSIBLE_LOCAL_TEMP=$tmp/home/.ansible/tmp
export ANSIBLE_NOCOLOR=1 NO_COLOR=1 LC_ALL=C.UTF-8
mkdir -p "$HOME" "$tmp/ansible_collections/bramblet"
collection=$tmp/ansible_collections/bramblet/autostart
cp -R "$src/ansible" "$collection"
rm -f "$collection"/*.tar.gz
cd "$collection"

if [ "$mode" = sanity ]; then
    for module in pylint yamllint voluptuous pycodestyle; do
        "$python" -c "import $module" 2>/dev/null ||
            fail "Python module $module missing (scripts/setup.sh installs Debian's)"
    done
    set +e
    "$python" "$src/tests/ansible/ansible-test-offline.py" sanity --local --color no >"$tmp/sanity.log" 2>&1
    rc=$?
    set -e
    cat "$tmp/sanity.log"
    [ "$rc" = 0 ] || fail "ansible-test sanity exited $rc"
    # Only checks for Python versions this host lacks may be skipped.
    if grep 'Skipping sanity test' "$tmp/sanity.log" | grep -v 'because it could not be found'; then
        fail "a sanity check was skipped"
    fi
    for check in ansible-doc compile import pep8 pylint validate-modules yamllint; do
        grep -q "^Running sanity test \"$check\"" "$tmp/sanity.log" || fail "sanity check $check did not run"
    done
    echo "PASS: ansible-test sanity"
    exit 0
fi

# ansible-lint (6.x over ansible-core 2.14) loads modules from the parent of
# the first collections path it is given: name the ansible_collections folder.
export ANSIBLE_COLLECTIONS_PATH=$tmp/ansible_collections
lint() { # LOG, then ansible-lint's arguments
    local log=$1
    shift
    set +e
    ansible-lint --offline --strict --nocolor "$@" >"$log" 2>&1
    local rc=$?
    set -e
    echo "$rc"
}
rc=$(lint "$tmp/root.log")
cat "$tmp/root.log"
[ "$rc" = 0 ] || fail "ansible-lint at the collection's root exited $rc"
rc=$(lint "$tmp/example.log" examples/site.yml)
cat "$tmp/example.log"
[ "$rc" = 0 ] || fail "ansible-lint on examples/site.yml exited $rc"
if grep -E 'Unable to (load|resolve)' "$tmp/root.log" "$tmp/example.log"; then
    fail "ansible-lint did not load the modules"
fi
# The options are checked: a misspelt one fails.
sed 's/^\(        \)autostart: true$/\1autostrat: true/' examples/site.yml >examples/misspelt.yml
grep -q 'autostrat: true' examples/misspelt.yml || fail "the misspelt playbook was not made"
rc=$(lint "$tmp/misspelt.log" examples/misspelt.yml)
[ "$rc" != 0 ] && grep -q 'args\[module\]' "$tmp/misspelt.log" && grep -q 'Unsupported parameters.*autostrat' "$tmp/misspelt.log" ||
    { cat "$tmp/misspelt.log"; fail "ansible-lint let a misspelt option through (exit $rc)"; }
echo "PASS: ansible-lint"
