#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when the manual page leaves out a command or an option that the
# program's --help names.
#   man-covers-help.sh PROGRAM MANPAGE
set -euo pipefail
program=$1
page=$2
help=$("$program" --help)
# The page's text with roff's escaped hyphens plain.
text=$(sed 's/\\-/-/g' "$page")
missing=()
# Commands: the first word of each line of the "Commands:" block.
commands=$(awk '/^Commands:/{on=1; next} /^$/{on=0} on && /^  [a-z]/{print $1}' <<<"$help" | sort -u)
for command in $commands; do
    # Each command has an entry of its own: a bold line that starts with it.
    grep -Eq "^\.B[IR]? \"?$command\b" <<<"$text" ||
        missing+=("command $command")
done
# Options: every --word and -x.
for option in $(grep -oE '(^|[ [|,])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | sed 's/^[ [|,]//' | sort -u); do
    grep -qF -- "$option" <<<"$text" || missing+=("option $option")
done
if ((${#missing[@]})); then
    for what in "${missing[@]}"; do
        echo "FAIL $(basename "$page") lacks $what"
    done
    exit 1
fi
echo "ok: $(basename "$page") names every command ($(wc -w <<<"$commands")) and option of $program --help"
