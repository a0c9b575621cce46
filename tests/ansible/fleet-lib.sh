# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the fleet test and the benchmark: demo worlds as Ansible hosts.
# Source it, with `tmp` (the run's own folder), `build` and `src` set.

# The built collection, installed beneath $tmp; Ansible keeps all its files there.
fleet_setup_ansible() {
    export ANSIBLE_HOME=$tmp/ansible-home ANSIBLE_LOCAL_TEMP=$tmp/ansible-home/tmp
    export ANSIBLE_REMOTE_TMP=$tmp/ansible-home/remote-tmp
    export ANSIBLE_COLLECTIONS_PATH=$tmp/collections ANSIBLE_NOCOLOR=1
    export ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_RETRY_FILES_ENABLED=False
    export ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_DEPRECATION_WARNINGS=False
    mkdir -p "$tmp/dist" "$tmp/collections"
    ansible-galaxy collection build "$src/ansible" --output-path "$tmp/dist" >"$tmp/galaxy.log" 2>&1 ||
        { cat "$tmp/galaxy.log" >&2; return 1; }
    ansible-galaxy collection install --offline "$tmp"/dist/bramblet-autostart-*.tar.gz \
        -p "$tmp/collections" >>"$tmp/galaxy.log" 2>&1 || { cat "$tmp/galaxy.log" >&2; return 1; }
}

# fleet_worlds COUNT: hosts host01.. each a demo world of its own under $tmp,
# and the inventory $tmp/inventory.yml naming them.
fleet_worlds() {
    local count=$1 i name
    {
        echo "all:"
        echo "  vars:"
        echo "    ansible_connection: local"
        echo "    bramblet_cli: $build/bin/bramblet-cli"
        echo "  hosts:"
    } >"$tmp/inventory.yml"
    # Four worlds made at a time; each is independent of the others.
    for ((i = 1; i <= count; i++)); do
        name=$(printf 'host%02d' "$i")
        bash "$src/scripts/demo-world.sh" "$tmp/$name" "$build" >/dev/null 2>"$tmp/$name.world.log" &
        if ((i % 4 == 0 || i == count)); then
            wait
        fi
    done
    for ((i = 1; i <= count; i++)); do
        name=$(printf 'host%02d' "$i")
        [ -f "$tmp/$name/demo.env" ] || { cat "$tmp/$name.world.log" >&2; return 1; }
        {
            echo "    $name:"
            echo "      bramblet_env:"
            # demo.env: export NAME='VALUE' lines, the values without quotes of their own.
            sed -n "s/^export \([A-Z_]*\)='\(.*\)'$/        \1: '\2'/p; s/^export \([A-Z_]*\)=\([^']*\)$/        \1: '\2'/p" \
                "$tmp/$name/demo.env"
            echo "        BRAMBLET_HOST: linux"
        } >>"$tmp/inventory.yml"
    done
}

# Removes the worlds' folders on /dev/shm (each world names its own).
fleet_cleanup() {
    local f old
    for f in "$tmp"/host*/second-volume; do
        [ -f "$f" ] || continue
        old=$(cat "$f")
        case "$old" in /dev/shm/bramblet-demo-*) rm -rf -- "$old" ;; esac
    done
}

# recap_field LOG HOST FIELD: the number PLAY RECAP gives the host for FIELD (ok, changed, failed...).
recap_field() {
    sed -n '/^PLAY RECAP/,$p' "$1" | grep -E "^$2 " | grep -oE "$3=[0-9]+" | cut -d= -f2
}
