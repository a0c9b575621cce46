#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bramblet.autostart collection over ten hosts, each a demo world of its
# own (local connection, its environment pointing at its sandbox root):
# the example playbook changes every host, a second run changes none, a check
# run with diff shows exactly a change made behind Ansible's back and changes
# nothing, and a host whose VirtualBox fails fails alone.
# Usage: fleet-test.sh BUILD_DIR SOURCE_DIR   (exit 77: skipped)
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
for tool in ansible-playbook ansible-galaxy ansible-doc; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (Debian package ansible-core)"; exit 77; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-fleet.XXXXXX")
. "$src/tests/ansible/fleet-lib.sh"
trap 'fleet_cleanup; rm -rf -- "$tmp"' EXIT
cli=$build/bin/bramblet-cli
fail() { echo "FAIL: $*" >&2; exit 1; }
# host_cli HOST ARGS...: bramblet-cli in that host's world.
host_cli() {
    local host=$1
    shift
    (. "$tmp/$host/demo.env" && BRAMBLET_HOST=linux "$cli" "$@")
}

fleet_setup_ansible
ansible-doc bramblet.autostart.machine >"$tmp/doc.txt" 2>&1 || { cat "$tmp/doc.txt"; fail "ansible-doc"; }
for word in stop_type delay autostart EXAMPLES RETURN; do
    grep -q "$word" "$tmp/doc.txt" || fail "ansible-doc bramblet.autostart.machine lacks $word"
done

hosts=10
fleet_worlds $hosts
all_hosts=$(seq -f 'host%02g' 1 $hosts)

# A fresh demo world exported and applied back changes nothing, in both host profiles.
for profile in linux macos; do
    (. "$tmp/host01/demo.env" && BRAMBLET_HOST=$profile "$cli" export |
        BRAMBLET_HOST=$profile "$cli" apply - --check --json) >"$tmp/roundtrip.json" ||
        fail "export | apply --check ($profile)"
    grep -q '"changed":false' "$tmp/roundtrip.json" ||
        fail "export | apply --check ($profile) reports a change: $(cat "$tmp/roundtrip.json")"
done

playbook() { # LOG, then ansible-playbook's options
    local log=$1
    shift
    set +e
    ansible-playbook -i "$tmp/inventory.yml" --forks 4 "$@" "$src/ansible/examples/site.yml" >"$log" 2>&1
    local rc=$?
    set -e
    echo "$rc"
}
expect_recap() { # LOG HOST FIELD VALUE
    local got
    got=$(recap_field "$1" "$2" "$3")
    [ "$got" = "$4" ] || { sed -n '/^PLAY RECAP/,$p' "$1" >&2; fail "$2: $3=$got, expected $4 ($1)"; }
}

# 1. Every host changes: the policy, both machines and the service (4 tasks).
rc=$(playbook "$tmp/run1.log")
[ "$rc" = 0 ] || { tail -40 "$tmp/run1.log"; fail "first run exited $rc"; }
for host in $all_hosts; do
    expect_recap "$tmp/run1.log" "$host" changed 4
    expect_recap "$tmp/run1.log" "$host" failed 0
done
host_cli host05 export --json >"$tmp/host05.json"
python3 - "$tmp/host05.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
machines = {(m["owner"], m["name"]): m for m in doc["machines"]}
sandbox, relay = machines[("alice", "sandbox")], machines[("bob", "Mail Relay")]
assert (sandbox["autostart"], sandbox["delay"], sandbox["stop_type"]) == (True, 5, "savestate"), sandbox
assert relay["autostart"] and relay["stop_type"] == "acpishutdown", relay
assert doc["policy"]["users"]["bob"] == {"allow": True, "startup_delay": 30}, doc["policy"]
assert doc["service"]["installed"] and doc["service"]["current"], doc["service"]
PY
# The boot service will start both (the login user's machines stay denied by default).
host_cli host05 doctor --json >"$tmp/doctor.json" || true
python3 - "$tmp/doctor.json" <<'PY'
import json, sys
machines = {(m["user"], m["name"]): m for m in json.load(open(sys.argv[1]))["machines"]}
for key in (("alice", "sandbox"), ("bob", "Mail Relay")):
    assert machines[key]["will_start"], machines[key]
PY

# 2. Nothing left to change anywhere.
rc=$(playbook "$tmp/run2.log")
[ "$rc" = 0 ] || { tail -40 "$tmp/run2.log"; fail "second run exited $rc"; }
for host in $all_hosts; do
    expect_recap "$tmp/run2.log" "$host" changed 0
done

# The info module's facts, on two hosts.
ansible-playbook -i "$tmp/inventory.yml" --limit host01,host02 "$src/tests/ansible/info.yml" \
    >"$tmp/info.log" 2>&1 || { tail -30 "$tmp/info.log"; fail "the info module's facts"; }

# 3. alice's sandbox switched off on host03 behind Ansible's back: a check run
# with diff shows that one change and makes none.
host_cli host03 set alice sandbox --autostart off >/dev/null
rc=$(playbook "$tmp/run3.log" --check --diff)
[ "$rc" = 0 ] || { tail -40 "$tmp/run3.log"; fail "check run exited $rc"; }
for host in $all_hosts; do
    expect_recap "$tmp/run3.log" "$host" changed "$([ "$host" = host03 ] && echo 1 || echo 0)"
done
# The diff is the machine's settings before and after, and nothing else.
diff_lines=$(grep -E '^[-+] ' "$tmp/run3.log" | grep -vE '^(---|\+\+\+) ' || true)
expected_diff='-    "autostart": false,
-    "stop_type": "disabled"
+    "autostart": true,
+    "stop_type": "savestate"'
[ "$(echo "$diff_lines" | sort)" = "$(echo "$expected_diff" | sort)" ] ||
    { echo "$diff_lines" >&2; fail "the check run's diff is not exactly the drift"; }
grep -q 'machine alice/' "$tmp/run3.log" || fail "the diff does not name the machine"
host_cli host03 vms alice --json | python3 -c '
import json, sys
assert [m["autostart"] for m in json.load(sys.stdin) if m["name"] == "sandbox"] == [False]' ||
    fail "the check run changed host03"

# 4. host07's VirtualBox fails for alice: host07 fails with VirtualBox's
# message, the other nine complete (host03 set right again).
echo error >"$tmp/host07/home/alice/.vboxsim/simfail"
rc=$(playbook "$tmp/run4.log")
[ "$rc" = 2 ] || { tail -40 "$tmp/run4.log"; fail "run with a failing host exited $rc, expected 2"; }
for host in $all_hosts; do
    if [ "$host" = host07 ]; then
        expect_recap "$tmp/run4.log" "$host" failed 1
    else
        expect_recap "$tmp/run4.log" "$host" failed 0
        expect_recap "$tmp/run4.log" "$host" ok 4
    fi
done
expect_recap "$tmp/run4.log" host03 changed 1
grep -E '^fatal: \[host07\]' "$tmp/run4.log" | grep -q 'Failed to create the VirtualBox object' ||
    { grep -A3 'host07' "$tmp/run4.log" >&2; fail "host07 did not fail with VirtualBox's message"; }
echo "PASS: $hosts hosts"
