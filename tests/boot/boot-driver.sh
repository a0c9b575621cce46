#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One boot of the boot test, run inside the container once it is up
# (bramblet-boot-test.service). /out/boot holds the boot's number, /packages
# the Debian packages, /packages-next the same packages as an upgrade whose
# start script differs. Each check is one line of /out/checks-N.log, "ok ..."
# or "FAIL ..."; the container powers off at the end whatever happened.
#   1: install the packages with dpkg, add three users and their machines (bob
#      refused by the policy, one of alice's machines on the separate mount
#      /srv/vmstore), set the policy and autostart through bramblet-cli; an
#      installation of the old kind (copies in /usr/local/lib/bramblet, a
#      whole unit in /etc/systemd/system) is taken over by install --yes;
#      pkexec under the shipped polkit action, with polkitd running, granted
#      to alice and refused to bob by rules.
#   2: exactly the machines doctor foretold run, the unit is active and rated
#      at most 5.0 by systemd-analyze security, no VirtualBox process is in its
#      control group and none sees its sandbox, a restart kills none; then the
#      shutdown stops them (checked from outside, before boot 3).
#   3: doctor --last-boot tells boot 2's start and shutdown; the packages are
#      upgraded while the service runs (neither stopped nor restarted, nothing
#      stale); uninstall with the machines running keeps their stop for the
#      shutdown (checked from outside, before boot 4).
#   4: doctor --last-boot tells boot 3's shutdown and nothing started; the
#      service installed and started again, removing the packages stops it
#      first (no machine left to be killed), and purging them leaves nothing.
set -u

n=$(cat /out/boot)
log=/out/checks-$n.log
: >"$log"
unit=bramblet-vboxautostart.service
cli=/usr/bin/bramblet-cli
runasuser=/usr/libexec/bramblet/runasuser
admin=/usr/libexec/bramblet/bramblet-admin
packages="bramblet bramblet-cli"

finish() {
    journalctl -b -o short-monotonic --no-pager >"/out/journal-$n.log" 2>&1
    journalctl -b -u "$unit" -o cat --no-pager >"/out/unit-journal-$n.log" 2>&1
    touch "/out/done-$n"
    systemctl --no-block poweroff
}
trap finish EXIT

ok() { echo "ok   $*" >>"$log"; }
fail() { echo "FAIL boot $n: $*" >>"$log"; }
check() { # what, command...
    local what=$1
    shift
    local output
    output=$("$@" 2>&1)
    local status=$?
    printf '%s\n' "$output" >>"/out/commands-$n.log"
    if [ "$status" -eq 0 ]; then
        ok "$what"
    else
        fail "$what (status $status)"
        # What it said, so a failure can be understood from the test's output.
        printf '%s\n' "$output" | tail -n 15 | sed 's/^/       | /' >>"$log"
    fi
}
same() { # what, expected, actual
    if [ "$2" = "$3" ]; then ok "$1: $3"; else fail "$1: expected [$2], got [$3]"; fi
}
vbox() { # user, VBoxManage's arguments (plain words)
    "$runasuser" "$1" "VBoxManage $2"
}
# "user/name" of every running machine, sorted, on one line.
running() {
    for user in alice bob carol; do
        vbox "$user" "list runningvms" | sed -n "s|^\"\\(.*\\)\" {.*}\$|$user/\\1|p"
    done | sort | tr '\n' ' '
}
# Waits, at most BRAMBLET_BOOT_WAIT seconds (/out/wait), for the unit's journal
# to hold `count` lines saying every user's start has ended.
wait_seconds=$(cat /out/wait 2>/dev/null || echo 600)
starts_ended() { # count
    for _ in $(seq $((wait_seconds * 10))); do
        [ "$(journalctl -b -u "$unit" -o cat | grep -c "^Every user's start has ended")" -ge "$1" ] &&
            return 0
        sleep 0.1
    done
    return 1
}

# The packages' files (not folders), from dpkg's own lists.
package_files() {
    # shellcheck disable=SC2086
    dpkg-query -L $packages | while read -r path; do
        [ -d "$path" ] || echo "$path"
    done
}
# Installs both packages with dpkg, as an administrator would.
install_packages() { # [folder]
    local from=${1:-/packages}
    check "dpkg -i the packages of $from" dpkg -i "$from"/bramblet-cli_*.deb "$from"/bramblet_*.deb
}
# Each machine's state, "user/name=state", sorted, on one line.
states() {
    for user in alice bob carol; do
        for vm in $(vbox "$user" "list vms" | sed -n 's/^"\(.*\)" {.*}$/\1/p'); do
            echo "$user/$vm=$(vbox "$user" "showvminfo $vm --machinereadable" |
                sed -n 's/^VMState="\(.*\)"$/\1/p')"
        done
    done | sort | tr '\n' ' '
}
# The unit's invocation: it changes with every start of the unit.
invocation() {
    systemctl show -p InvocationID --value "$unit"
}
# What doctor --last-boot says, as JSON in /out/last-boot-N.json; its status.
last_boot() {
    "$cli" --json doctor --last-boot >"/out/last-boot-$n.json" 2>>"/out/commands-$n.log"
}
# Runs the helper through pkexec as a user; prints its exit status, what a
# shell line would have written and the first line pkexec's refusal starts
# with "Error" (its standard output and error are in /out/pkexec-USER.out and
# .err).
pkexec_as() { # user helper-argument...
    local user=$1
    shift
    rm -f /out/pkexec-ran
    runuser -u "$user" -- pkexec "$admin" "$@" >"/out/pkexec-$user.out" 2>"/out/pkexec-$user.err"
    echo "$? $(cat /out/pkexec-ran 2>/dev/null)$(grep -m1 '^Error' "/out/pkexec-$user.err" | cut -d: -f1)"
}

case "$n" in
1)
    install_packages
    same "installed at /usr" "/usr/bin/bramblet /usr/bin/bramblet-cli $runasuser" \
        "$(ls /usr/bin/bramblet /usr/bin/bramblet-cli "$runasuser" 2>&1 | tr '\n' ' ' | sed 's/ $//')"
    for user in alice bob carol; do
        check "useradd $user" useradd -m -s /bin/sh "$user"
    done
    chown alice: /srv/vmstore
    check "machines of alice" vbox alice "createvm --name Web --register"
    vbox alice "createvm --name Slow --register" >/dev/null
    vbox alice "createvm --name Archive --basefolder /srv/vmstore --register" >/dev/null
    check "machine of bob" vbox bob "createvm --name Mail --register"
    check "machines of carol" vbox carol "createvm --name Lab --register"
    vbox carol "createvm --name Idle --register" >/dev/null
    check "policy default deny" "$cli" policy default deny
    check "policy alice allow" "$cli" policy user alice allow
    check "policy bob deny" "$cli" policy user bob deny
    check "policy carol allow, startup delay 1" "$cli" policy user carol allow --startup-delay 1
    check "autostart Web" "$cli" set alice Web --autostart on --stop-type savestate
    check "autostart Slow" "$cli" set alice Slow --autostart on --delay 2 --stop-type acpishutdown
    check "autostart Archive" "$cli" set alice Archive --autostart on --stop-type poweroff
    check "autostart Mail" "$cli" set bob Mail --autostart on --stop-type poweroff
    check "autostart Lab" "$cli" set carol Lab --autostart on --stop-type disabled
    # An installation of the old kind: copies in /usr/local/lib/bramblet and a
    # whole unit of Bramblet's in /etc/systemd/system, enabled.
    mkdir -p /usr/local/lib/bramblet
    cp /usr/libexec/bramblet/runasuser /usr/libexec/bramblet/vboxusers.sh \
        /usr/libexec/bramblet/VBoxAutostartLinux.sh /usr/local/lib/bramblet/
    cat >"/etc/systemd/system/$unit" <<'UNIT'
# Written by Bramblet, which replaces this file at each install.
[Unit]
Description=VirtualBox machines set to start at boot (Bramblet)

[Service]
Type=exec
RemainAfterExit=yes
ExecStart=/usr/local/lib/bramblet/VBoxAutostartLinux.sh start /usr/lib/virtualbox/VBoxAutostart /etc/vbox/autostart.cfg
ExecStop=/usr/local/lib/bramblet/VBoxAutostartLinux.sh stop /usr/lib/virtualbox/VBoxAutostart /etc/vbox/autostart.cfg

[Install]
WantedBy=multi-user.target
UNIT
    systemctl daemon-reload
    check "old installation enabled" systemctl enable "$unit"
    check "install --yes" "$cli" install --yes --no-start-vms
    same "unit enabled" enabled "$(systemctl is-enabled "$unit" 2>&1)"
    same "the old installation taken over" "" \
        "$(ls -d /usr/local/lib/bramblet "/etc/systemd/system/$unit" 2>/dev/null)"
    same "the unit in effect is the package's" "/usr/lib/systemd/system/$unit" \
        "$(realpath "$(systemctl show -p FragmentPath --value "$unit")")"
    same "with the host's drop-in" "/etc/systemd/system/$unit.d/bramblet.conf" \
        "$(systemctl show -p DropInPaths --value "$unit")"
    same "unit waits for the separate mount" "After=srv-vmstore.mount" \
        "$(grep -x 'After=srv-vmstore.mount' "/etc/systemd/system/$unit.d/bramblet.conf")"
    same "unit never waits for the network" "" \
        "$(systemctl show -p After -p Wants --value "$unit" | tr ' ' '\n' | grep network)"
    "$cli" --json doctor >/out/doctor.json 2>>"/out/commands-$n.log"
    # What doctor foretells for the next boot.
    python3 -c '
import json
report = json.load(open("/out/doctor.json"))
print(" ".join(sorted(m["user"] + "/" + m["name"] for m in report["machines"] if m["will_start"])) + " ")
' >/out/foretold
    same "doctor foretells" "alice/Archive alice/Slow alice/Web carol/Lab " "$(cat /out/foretold)"

    # polkit: the action installed, granted to alice and refused to bob by
    # rules; carol, whom no rule names, would need an administrator's
    # password through an agent, and none runs here.
    same "polkit action, as active user" "auth_admin" \
        "$(pkaction --action-id org.bramblet.administer --verbose 2>&1 |
            sed -n 's/^ *implicit active: *//p')"
    mkdir -p /etc/polkit-1/rules.d
    cat >/etc/polkit-1/rules.d/50-bramblet-test.rules <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.id == "org.bramblet.administer") {
        if (subject.user == "alice") return polkit.Result.YES;
        if (subject.user == "bob") return polkit.Result.NO;
    }
});
RULES
    systemctl restart polkit.service >>"/out/commands-$n.log" 2>&1
    same "pkexec granted to alice: the helper's operation runs" "0 " \
        "$(pkexec_as alice unit is-enabled)"
    same "pkexec granted to alice: the unit's state read as root" enabled \
        "$(cat /out/pkexec-alice.out)"
    same "pkexec granted to alice: a shell line is refused, nothing runs" "64 " \
        "$(pkexec_as alice /bin/sh -c 'id -u >/out/pkexec-ran')"
    same "pkexec granted to alice: the refusal says so" 1 \
        "$(grep -c 'refused: bramblet-admin runs no command line' /out/pkexec-alice.err)"
    same "pkexec refused to bob: runs nothing" "127 Error executing command as another user" \
        "$(pkexec_as bob --check)"
    same "pkexec refused to bob: not authorized" 1 "$(grep -c 'Not authorized' /out/pkexec-bob.err)"
    same "pkexec for carol without an agent: runs nothing" \
        "127 Error creating textual authentication agent" "$(pkexec_as carol --check)"
    same "polkitd ran" active "$(systemctl is-active polkit.service)"
    ;;
2)
    check "every user's start ended" starts_ended 1
    same "unit state" active "$(systemctl is-active "$unit")"
    same "running after boot, as doctor foretold" "$(cat /out/foretold)" "$(running)"
    # VBoxHeadless stand-ins, VBoxAutostart and VBoxManage: the unit's ExecStart
    # and ExecStop run nothing else of VirtualBox's.
    ps -eo pid=,unit=,args= >/out/processes-2.txt
    same "VirtualBox processes in the unit's control group" "" \
        "$(awk -v unit="$unit" '$2 == unit && /VBox/' /out/processes-2.txt)"
    same "machine processes in the users' own units" 4 \
        "$(awk '$2 ~ /^run-.*\.service$/ && $3 == "VBoxHeadless"' /out/processes-2.txt | wc -l)"
    # None of the unit's sandbox reaches a machine: no NoNewPrivileges, PID 1's
    # own mount namespace (so no private or read-only mounts of the unit's).
    sandboxed=$(for pid in $(pgrep -x VBoxHeadless); do
        grep -q '^NoNewPrivs:[[:space:]]*0$' "/proc/$pid/status" || echo "$pid: NoNewPrivs"
        [ "$(readlink "/proc/$pid/ns/mnt")" = "$(readlink /proc/1/ns/mnt)" ] ||
            echo "$pid: a mount namespace of its own"
    done)
    same "machines see nothing of the unit's sandbox" "" "$sandboxed"
    exposure=$(systemd-analyze security --no-pager "$unit" 2>&1 |
        sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\) .*$/\1/p')
    same "systemd-analyze security at most 5.0" "yes ($exposure)" \
        "$(awk -v e="$exposure" 'BEGIN { print (e != "" && e <= 5.0) ? "yes" : "no" }') ($exposure)"
    check "systemctl restart" systemctl restart "$unit"
    check "every user's start ended after the restart" starts_ended 2
    same "unit state after the restart" active "$(systemctl is-active "$unit")"
    aborted=$(for user in alice bob carol; do
        for vm in $(vbox "$user" "list vms" | sed -n 's/^"\(.*\)" {.*}$/\1/p'); do
            vbox "$user" "showvminfo $vm --machinereadable" | grep -qx 'VMState="aborted"' &&
                echo "$user/$vm"
        done
    done)
    same "machines aborted by the restart" "" "$aborted"
    same "running after the restart" "$(cat /out/foretold)" "$(running)"
    ;;
3)
    last_boot
    same "doctor --last-boot status" 0 "$?"
    python3 - >>"$log" <<'EOF'
import json
boot = json.load(open("/out/last-boot-3.json"))
def says(what, expected, actual):
    print(("ok   " if expected == actual else "FAIL boot 3: ") + "last boot " + what +
          ": expected " + repr(expected) + ", got " + repr(actual))
users = {u["user"]: u for u in boot["users"]}
# Equal delays start in reverse registration order, as VirtualBox sorts them.
says("alice started", ["Archive", "Web", "Slow"], users.get("alice", {}).get("started"))
says("carol started", ["Lab"], users.get("carol", {}).get("started"))
says("bob refused", True, users.get("bob", {}).get("denied"))
stops = {u["user"]: u for u in boot["shutdown"]["users"]}
says("every user stopped at shutdown", {"alice": True, "bob": False, "carol": True},
     {name: stops.get(name, {}).get("ok") for name in ("alice", "bob", "carol")})
says("unit failed", False, boot["unit_failed"])
says("processes killed", [], boot["killed"])
EOF
    check "every user's start ended at boot" starts_ended 1
    same "running at boot 3" "$(cat /out/foretold)" "$(running)"

    # An upgrade while the service runs: neither stopped nor restarted, and
    # the next stop and boot run the new script; nothing is stale.
    before=$(invocation)
    install_packages /packages-next
    same "unit after the upgrade" "active $before" "$(systemctl is-active "$unit") $(invocation)"
    same "the upgraded script in place" 1 \
        "$(grep -c '^# upgraded build$' /usr/libexec/bramblet/VBoxAutostartLinux.sh)"
    "$cli" --json status >/out/status-3.json 2>>"/out/commands-$n.log"
    "$cli" --json export >/out/export-3.json 2>>"/out/commands-$n.log"
    same "status and export after the upgrade: nothing stale, current" "[] True" \
        "$(python3 -c '
import json
status = json.load(open("/out/status-3.json"))
export = json.load(open("/out/export-3.json"))
print(status.get("stale"), export["service"]["current"])' 2>&1)"
    # bob's refusal keeps doctor's status at 1: nothing of the service itself.
    same "doctor after the upgrade: nothing of the service is a problem" "" \
        "$("$cli" doctor 2>&1 | grep '^problem  the boot service')"
    same "running after the upgrade" "$(cat /out/foretold)" "$(running)"

    # Uninstall with the machines running: they go on running, and the stop
    # stays in place for the shutdown (checked from outside, before boot 4).
    "$cli" uninstall --yes >/out/uninstall-3.log 2>&1
    same "uninstall with machines running" 0 "$?"
    same "uninstall says what happens to the running machines" 1 \
        "$(grep -c 'stopped by their stop types when this computer shuts down' /out/uninstall-3.log)"
    same "unit after uninstall" "active disabled" \
        "$(systemctl is-active "$unit") $(systemctl is-enabled "$unit" 2>&1)"
    same "running after uninstall" "$(cat /out/foretold)" "$(running)"
    same "left of the installation (the stop's drop-in in /run)" \
        "/run/systemd/system/$unit.d/bramblet.conf" \
        "$(ls -d "/etc/systemd/system/$unit.d" /etc/systemd/system/*.wants/$unit \
            /etc/vbox/autostart.cfg "/run/systemd/system/$unit.d/bramblet.conf" 2>/dev/null)"
    ;;
4)
    last_boot
    same "doctor --last-boot status" 0 "$?"
    python3 - >>"$log" <<'EOF'
import json
boot = json.load(open("/out/last-boot-4.json"))
def says(what, expected, actual):
    print(("ok   " if expected == actual else "FAIL boot 4: ") + "last boot " + what +
          ": expected " + repr(expected) + ", got " + repr(actual))
stops = {u["user"]: u for u in (boot.get("shutdown") or {}).get("users", [])}
says("every user stopped at the shutdown after uninstall",
     {"alice": True, "bob": False, "carol": True},
     {name: stops.get(name, {}).get("ok") for name in ("alice", "bob", "carol")})
says("processes killed", [], boot["killed"])
EOF
    same "nothing started after uninstall" "inactive " "$(systemctl is-active "$unit") $(running)"

    # Installed and started again, then the packages removed while it runs:
    # removal stops it first, each machine by its stop type and what is still
    # running saved, so none is left for the shutdown to kill.
    check "install --yes --start-vms" "$cli" install --yes --start-vms
    check "every user's start ended" starts_ended 1
    same "running once started again" "$(cat /out/foretold)" "$(running)"
    package_files >/out/package-files
    same "package files listed" yes "$(grep -qx "$cli" /out/package-files && echo yes)"
    # runasuser goes with the packages: the machines are read through a copy.
    mkdir -p /run/bramblet-test && cp "$runasuser" /run/bramblet-test/runasuser
    # shellcheck disable=SC2086
    dpkg -r $packages >/out/dpkg-remove.log 2>&1
    same "dpkg -r with the service running" 0 "$?"
    same "dpkg -r says it stops the service" 1 "$(grep -c 'so it is stopped now' /out/dpkg-remove.log)"
    same "unit after dpkg -r" inactive "$(systemctl is-active "$unit")"
    same "machines after dpkg -r" \
        "alice/Archive=poweroff alice/Slow=poweroff alice/Web=saved bob/Mail=poweroff carol/Idle=poweroff carol/Lab=saved " \
        "$(runasuser=/run/bramblet-test/runasuser states)"
    # shellcheck disable=SC2086
    check "dpkg -P the packages" dpkg -P $packages
    left=$(
        while read -r path; do [ -e "$path" ] && echo "$path"; done </out/package-files
        ls -d /usr/libexec/bramblet /usr/share/bramblet /usr/share/doc/bramblet* \
            /var/lib/dpkg/info/bramblet* "/etc/systemd/system/$unit.d" \
            /etc/systemd/system/*.wants/$unit /etc/vbox/autostart.cfg 2>/dev/null
    )
    same "left after dpkg -P" "" "$left"
    # shellcheck disable=SC2086
    same "dpkg's state of the packages" "" \
        "$(dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' $packages 2>/dev/null | grep -v '^un')"
    ;;
esac
