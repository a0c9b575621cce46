#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file lacks its licence line
# "SPDX-License-Identifier: GPL-3.0-or-later" (in the file's comment syntax)
# among its first five lines, naming each such file.
#   check-spdx.sh SOURCE-DIR
# The files are those git knows (tracked, or new and not ignored); without git,
# every file beneath SOURCE-DIR outside the build and sandbox folders. Left
# out: pictures, Markdown, the licence texts themselves, the Debian changelog
# (its format has no comments) and test data compared byte for byte.
set -euo pipefail
src=$(cd "$1" && pwd)
cd "$src"
tag='SPDX-License-Identifier: GPL-3.0-or-later'
exempt='(\.png$|\.md$|^COPYING$|^packaging/copyright$|^packaging/changelog\.in$|^tests/autostart/golden/|^tests/vbox/fixtures/|(^|/)\.keep$)'

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list() { git ls-files -z --cached --others --exclude-standard; }
else
    list() {
        find . \( -path ./.git -o -path './build*' -o -path './sandbox*' \) -prune -o -type f -printf '%P\0'
    }
fi
missing=0
checked=0
while IFS= read -r -d '' file; do
    [[ $file =~ $exempt ]] && continue
    [ -f "$file" ] || continue # deleted but not yet staged
    checked=$((checked + 1))
    if ! head -n 5 -- "$file" | grep -qF -- "$tag"; then
        echo "no licence line: $file"
        missing=$((missing + 1))
    fi
done < <(list)
if [ "$checked" -eq 0 ]; then
    echo "no source files found in $src"
    exit 1
fi
if [ "$missing" -gt 0 ]; then
    echo "$missing of $checked files lack \"$tag\" in their first five lines"
    exit 1
fi
echo "all $checked source files carry \"$tag\""
