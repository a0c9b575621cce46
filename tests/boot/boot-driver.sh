#!/bin/bash
# One boot of the boot test, run inside the container once it is up
# (bramblet-boot-test.service). /out/boot holds the boot's number, /packages
# the Debian packages. Each check is one line of /out/checks-N.log, "ok ..." or
# "FAIL ..."; the container powers off at the end whatever happened.
#   1: install the packages with dpkg, add three users and their machines (bob
#      refused by the policy, one of alice's machines on the separate mount
#      /srv/vmstore), set the policy and autostart through bramblet-cli,
#      install --yes; pkexec under the shipped polkit action, with polkitd
#      running, granted to alice and refused to bob by rules.
#   2: exactly the machines doctor foretold run, the unit is active, no
#      VirtualBox process is in its control group, a restart kills none;
#      then the shutdown stops them (checked from outside, before boot 3).
#   3: doctor --last-boot tells boot 2's start and shutdown; removing the
#      packages leaves the boot service working (a restart starts the same
#      machines); installed again, uninstall leaves nothing of the boot
#      service, and removing the packages nothing of them.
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

# The packages' files (not folders), from dpkg's own lists.
package_files() {
    # shellcheck disable=SC2086
    dpkg-query -L $packages | while read -r path; do
        [ -d "$path" ] || echo "$path"
    done
}
# Installs both packages with dpkg, as an administrator would.
install_packages() {
    check "dpkg -i the packages" dpkg -i /packages/bramblet-cli_*.deb /packages/bramblet_*.deb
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
    # Removing the packages keeps the boot service, which needs nothing of
    # them: it still starts the machines.
    check "every user's start ended at boot" starts_ended 1
    # shellcheck disable=SC2086
    dpkg -r $packages >/out/dpkg-remove-1.log 2>&1
    same "dpkg -r with the boot service installed" 0 "$?"
    same "dpkg -r says the boot service stays" 1 \
        "$(grep -c 'boot service .* stays installed' /out/dpkg-remove-1.log)"
    same "unit enabled after dpkg -r" enabled "$(systemctl is-enabled "$unit" 2>&1)"
    check "systemctl restart without the packages" systemctl restart "$unit"
    check "every user's start ended after the restart" starts_ended 2
    # The package's runasuser is gone: read through the boot service's own copy.
    same "running after the restart without the packages" "$(cat /out/foretold)" \
        "$(runasuser=/usr/local/lib/bramblet/runasuser running)"

    install_packages
    check "uninstall" "$cli" uninstall --yes
    left=$(ls -d /etc/systemd/system/$unit /etc/systemd/system/*.wants/$unit \
        /usr/local/lib/bramblet /etc/vbox/autostart.cfg 2>/dev/null)
    same "left of the boot service" "" "$left"
    same "unit known to systemd after uninstall" "not-found" \
        "$(systemctl show -p LoadState --value "$unit")"

    package_files >/out/package-files
    same "package files listed" yes "$(grep -qx "$cli" /out/package-files && echo yes)"
    # shellcheck disable=SC2086
    check "dpkg -r the packages" dpkg -r $packages
    left=$(
        while read -r path; do [ -e "$path" ] && echo "$path"; done </out/package-files
        ls -d /usr/libexec/bramblet /usr/share/bramblet /usr/share/doc/bramblet* \
            /var/lib/dpkg/info/bramblet* 2>/dev/null
    )
    same "left of the packages after dpkg -r" "" "$left"
    # shellcheck disable=SC2086
    same "dpkg's state of the packages" "" \
        "$(dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' $packages 2>/dev/null | grep -v '^un')"
    ;;
esac
