#!/bin/bash
# One boot of the boot test, run inside the container once it is up
# (bramblet-boot-test.service). /out/boot holds the boot's number, /out/build
# the build folder (bound in at its own path). Each check is one line of
# /out/checks-N.log, "ok ..." or "FAIL ..."; the container powers off at the end
# whatever happened.
#   1: install Bramblet, add three users and their machines (bob refused by the
#      policy, one of alice's machines on the separate mount /srv/vmstore),
#      set the policy and autostart through bramblet-cli, install --yes.
#   2: exactly the machines doctor foretold run, the unit is active, no
#      VirtualBox process is in its control group, a restart kills none;
#      then the shutdown stops them (checked from outside, before boot 3).
#   3: doctor --last-boot tells boot 2's start and shutdown; uninstall leaves
#      nothing of the boot service.
set -u

n=$(cat /out/boot)
build=$(cat /out/build)
log=/out/checks-$n.log
: >"$log"
unit=bramblet-vboxautostart.service
cli=/usr/local/bin/bramblet-cli
runasuser=/usr/local/libexec/bramblet/runasuser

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
    if "$@" >>"/out/commands-$n.log" 2>&1; then ok "$what"; else fail "$what"; fi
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
# Waits, at most a minute, for the unit's journal to hold `count` lines saying
# every user's start has ended.
starts_ended() { # count
    for _ in $(seq 600); do
        [ "$(journalctl -b -u "$unit" -o cat | grep -c "^Every user's start has ended")" -ge "$1" ] &&
            return 0
        sleep 0.1
    done
    return 1
}

case "$n" in
1)
    check "cmake --install into the overlaid /usr" cmake --install "$build" --prefix /usr/local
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
    check "install --yes" "$cli" install --yes --no-start-vms
    same "unit enabled" enabled "$(systemctl is-enabled "$unit" 2>&1)"
    same "unit waits for the separate mount" "After=srv-vmstore.mount" \
        "$(grep -x 'After=srv-vmstore.mount' /etc/systemd/system/$unit)"
    "$cli" --json doctor >/out/doctor.json 2>>"/out/commands-$n.log"
    # What doctor foretells for the next boot.
    python3 -c '
import json
report = json.load(open("/out/doctor.json"))
print(" ".join(sorted(m["user"] + "/" + m["name"] for m in report["machines"] if m["will_start"])) + " ")
' >/out/foretold
    same "doctor foretells" "alice/Archive alice/Slow alice/Web carol/Lab " "$(cat /out/foretold)"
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
    same "machine processes in the users' scopes" 4 \
        "$(awk '$2 ~ /^run-.*\.scope$/ && $3 == "VBoxHeadless"' /out/processes-2.txt | wc -l)"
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
    "$cli" --json doctor --last-boot >/out/last-boot.json 2>>"/out/commands-$n.log"
    same "doctor --last-boot status" 0 "$?"
    python3 - >>"$log" <<'EOF'
import json
boot = json.load(open("/out/last-boot.json"))
def says(what, expected, actual):
    print(("ok   " if expected == actual else "FAIL boot 3: ") + "last boot " + what +
          ": expected " + repr(expected) + ", got " + repr(actual))
users = {u["user"]: u for u in boot["users"]}
says("alice started", ["Web", "Archive", "Slow"], users.get("alice", {}).get("started"))
says("carol started", ["Lab"], users.get("carol", {}).get("started"))
says("bob refused", True, users.get("bob", {}).get("denied"))
stops = {u["user"]: u for u in boot["shutdown"]["users"]}
says("every user stopped at shutdown", {"alice": True, "bob": False, "carol": True},
     {name: stops.get(name, {}).get("ok") for name in ("alice", "bob", "carol")})
says("unit failed", False, boot["unit_failed"])
says("processes killed", [], boot["killed"])
EOF
    check "uninstall" "$cli" uninstall --yes
    left=$(ls -d /etc/systemd/system/$unit /etc/systemd/system/*.wants/$unit \
        /usr/local/lib/bramblet /etc/vbox/autostart.cfg 2>/dev/null)
    same "left of the boot service" "" "$left"
    same "unit known to systemd after uninstall" "not-found" \
        "$(systemctl show -p LoadState --value "$unit")"
    ;;
esac
