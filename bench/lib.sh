# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the benchmark scripts.

# A display for the window. Starts a private
# Xvfb (a free display number chosen by the server) when Xvfb is installed,
# else uses Qt's offscreen platform. Sets $bench_display to say which, and
# stops the server when the script exits (call stop_display in its EXIT trap).
# shellcheck disable=SC2034 # bench_display is for the sourcing script
start_display() { # work folder
    if command -v Xvfb >/dev/null; then
        Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
            [ -s "$1/display" ] && break
            sleep 0.05
        done
        [ -s "$1/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
        DISPLAY=:$(cat "$1/display")
        export DISPLAY
        unset QT_QPA_PLATFORM WAYLAND_DISPLAY
        bench_display="Xvfb $DISPLAY (1280x800x24)"
    else
        export QT_QPA_PLATFORM=offscreen
        unset DISPLAY WAYLAND_DISPLAY
        bench_display="Qt offscreen platform (Xvfb not installed)"
    fi
}

stop_display() {
    if [ -n "${xvfb_pid:-}" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}

# The value of KEY in a probe report, or "?".
report_value() { # report file, key
    awk -v key="$2" '$1 == key { $1 = ""; sub(/^ /, ""); print; found = 1 } END { if (!found) print "?" }' "$1"
}

# The median of the numbers given as arguments.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Removes a world made by scripts/demo-world.sh, with its second volume.
remove_world() { # root
    local second
    second=$(cat "$1/second-volume" 2>/dev/null || true)
    case "$second" in /dev/shm/bramblet-demo-*) rm -rf -- "$second" ;; esac
    rm -rf -- "$1"
}
