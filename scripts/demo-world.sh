#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Bramblet's demo world: a sandbox root in which every system path the
# program uses resolves, with a simulated VirtualBox, three users and a dozen
# machines in mixed states, and stand-ins for the tools that would need root.
#
# Usage: scripts/demo-world.sh ROOT [BUILD_DIR]
#   ROOT       the sandbox folder; made afresh (an earlier demo world there is
#              removed; any other non-empty folder is refused)
#   BUILD_DIR  the build tree with bin/vboxsim and share/bramblet (default: build)
# Writes ROOT/demo.env: the environment that points bramblet at the world.
#
# The world holds both host layouts: the program uses the Linux one on Linux
# (BRAMBLET_HOST=macos, or --host macos, shows the macOS one).
#
# What is faked:
#   <root>/Applications/VirtualBox.app/Contents/MacOS/VBoxManage, VBoxAutostart,
#   <root>/usr/bin/VBoxManage, <root>/usr/lib/virtualbox/VBoxAutostart
#                      the simulator vboxsim; each user's machines live in
#                      <root>/home/<user>/.vboxsim
#                      (the Linux paths as VirtualBox's Linux build, with its
#                      autostart database: bob's path is unset)
#   <root>/bundle      the program's bundle: the machine reader, a runasuser
#                      stand-in that only switches to the named user's
#                      machines (no real user change), a users script printing the three demo users,
#                      and the real boot service files from the build
#   <root>/usr/sbin/chown, <root>/bin/chown, <root>/bin/launchctl, <root>/usr/bin/systemctl
#                      stand-ins that record their calls in <root>/chown.calls,
#                      <root>/launchctl.calls and <root>/systemctl.calls and
#                      succeed; systemctl keeps "enable" as the wants link and
#                      answers "is-enabled" from it
#   administrator rights: commands run directly as you (BRAMBLET_PRIVILEGES=direct,
#                      honoured only inside a sandbox root)
#   the update feed:   a local file, <root>/updates/appcast.xml
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 ROOT [BUILD_DIR]" >&2; exit 2; }
root=$1
build=$(cd "${2:-$here/build}" && pwd)
vboxsim=$build/bin/vboxsim
shipped=$build/share/bramblet
[ -x "$vboxsim" ] || { echo "demo-world: $vboxsim is missing; build first" >&2; exit 1; }
[ -d "$shipped" ] || { echo "demo-world: $shipped is missing; build first" >&2; exit 1; }

# --- a fresh root ---------------------------------------------------------------
marker=.bramblet-demo-root
if [ -e "$root" ]; then
    if [ -e "$root/$marker" ]; then
        # The machine folder on the second volume belongs to the old world too.
        if [ -f "$root/second-volume" ]; then
            old=$(cat "$root/second-volume")
            case "$old" in /dev/shm/bramblet-demo-*) rm -rf -- "$old" ;; esac
        fi
        rm -rf -- "$root"
    elif [ -n "$(ls -A "$root" 2>/dev/null)" ]; then
        echo "demo-world: $root exists and is not a demo world; not touching it" >&2
        exit 1
    fi
fi
mkdir -p "$root"
root=$(cd "$root" && pwd)
case "$root" in *[[:space:]\'\"\\]*)
    echo "demo-world: choose a root path without blanks or quotes" >&2; exit 1 ;;
esac
touch "$root/$marker"

login=$(id -un)
users=("$login" alice bob)

write_script() { # path, then the text on standard input
    mkdir -p "$(dirname "$1")"
    cat >"$1"
    chmod 0755 "$1"
}

# --- the simulated VirtualBox ---------------------------------------------------
for tool in Applications/VirtualBox.app/Contents/MacOS/VBoxManage \
    Applications/VirtualBox.app/Contents/MacOS/VBoxAutostart \
    usr/bin/VBoxManage usr/lib/virtualbox/VBoxAutostart; do
    name=${tool##*/}
    # The Linux paths are VirtualBox's Linux build (it keeps an autostart database).
    flavour=
    case "$tool" in usr/*) flavour='VBOXSIM_FLAVOUR=linux; export VBOXSIM_FLAVOUR' ;; esac
    write_script "$root/$tool" <<SCRIPT
#!/bin/sh
# Demo stand-in for VirtualBox's $name: the simulator, on the calling user's machines.
: "\${VBOXSIM_HOME:=$root/home/\$(id -un)/.vboxsim}"
export VBOXSIM_HOME
$flavour
VBOXSIM_TOOL=$name exec '$vboxsim' "\$@"
SCRIPT
done

# --- the bundle -------------------------------------------------------------------
bundle=$root/bundle
mkdir -p "$bundle/share"
cp -R "$shipped" "$bundle/share/bramblet"
# The real machine reader: the stand-in below starts it as you.
mkdir -p "$bundle/libexec/bramblet"
cp "$build/libexec/bramblet/bramblet-readvms" "$bundle/libexec/bramblet/"
# The privileged helper, which finds the stand-ins here and the world's users by their homes.
cp "$build/libexec/bramblet/bramblet-admin" "$bundle/libexec/bramblet/"
write_script "$bundle/libexec/bramblet/runasuser" <<SCRIPT
#!/bin/sh
# Demo stand-in for runasuser: selects the named user's simulated machines and
# runs the command line as yourself. The real one changes to that user.
if [ \$# -ne 2 ]; then echo 'runasuser: expected a user and a command line' >&2; exit 2; fi
case "\$1" in ''|.*|*/*) echo "runasuser: no such user: \$1" >&2; exit 1 ;; esac
VBOXSIM_HOME='$root/home/'"\$1"'/.vboxsim'
VBOXSIM_USER=\$1
export VBOXSIM_HOME VBOXSIM_USER
exec /bin/sh -c "\$2"
SCRIPT
write_script "$bundle/share/bramblet/vboxusers.sh" <<SCRIPT
#!/bin/sh
# Demo users: you and two made-up colleagues.
printf '%s\n' '${users[0]}' '${users[1]}' '${users[2]}'
SCRIPT

# --- stand-ins for the tools that need root -------------------------------------
for tool in usr/sbin/chown bin/chown bin/launchctl; do
    name=$(basename "$tool")
    write_script "$root/$tool" <<SCRIPT
#!/bin/sh
# Demo stand-in for /$tool: records the call and succeeds.
echo "\$*" >> '$root/$name.calls'
SCRIPT
done
write_script "$root/usr/bin/systemctl" <<SCRIPT
#!/bin/sh
# Demo stand-in for /usr/bin/systemctl: records the call and succeeds; enable and
# disable keep the link systemd would make (to the packaged unit unless one is
# in /etc/systemd/system), and is-enabled answers from it; start and stop mark
# the unit active for is-active.
wants='$root/etc/systemd/system/multi-user.target.wants'
units='$root/usr/lib/systemd/system'
active='$root/systemctl.active'
case "\$1" in
is-enabled) if [ -e "\$wants/\$2" ]; then echo enabled; else echo disabled; exit 1; fi; exit 0 ;;
is-active) if [ -e "\$active" ]; then echo active; else echo inactive; exit 3; fi; exit 0 ;;
esac
echo "\$*" >> '$root/systemctl.calls'
case "\$1" in
enable) target=../\$2; [ -e "\$wants/../\$2" ] || target=\$units/\$2
    mkdir -p "\$wants" && ln -sf "\$target" "\$wants/\$2" ;;
disable) rm -f "\$wants/\$2" ;;
start) : >"\$active" ;;
stop) rm -f "\$active" ;;
esac
SCRIPT
mkdir -p "$root/Library/LaunchDaemons" "$root/etc/systemd/system" "$root/settings" "$root/logs" "$root/tmp"

# --- the machines ----------------------------------------------------------------
vbox() { # user, arguments...
    local user=$1
    shift
    VBOXSIM_HOME="$root/home/$user/.vboxsim" HOME="$root/home/$user" VBOXSIM_USER="$user" \
        VBOXSIM_FLAVOUR=linux "$vboxsim" "$@" >/dev/null
}
machine() { # user, name, state, autostart (on/off), delay, [base folder]
    local user=$1 name=$2 state=$3 autostart=$4 delay=$5
    local base=${6:-$root/home/$user/VirtualBox VMs}
    mkdir -p "$root/home/$user"
    vbox "$user" createvm --name "$name" --basefolder "$base" --register
    if [ "$autostart" = on ]; then
        # As Bramblet's Save leaves a machine that starts at boot.
        vbox "$user" modifyvm "$name" --autostart-enabled on --autostart-delay "$delay" \
            --autostop-type acpishutdown --defaultfrontend headless
    fi
    [ "$state" = poweroff ] || vbox "$user" simstate "$name" "$state"
}

# VirtualBox's autostart database (Linux): you and alice have set a folder of
# your own; bob never ran "setproperty autostartdbpath", so Bramblet sets his
# the first time one of his machines is switched. His "CI Runner" was switched
# on before (under a path since cleared), so no count of it is kept anywhere.
for user in "$login" alice; do
    db=$root/home/$user/.config/VirtualBox/autostartdb
    mkdir -p "$db"
    chmod 0700 "$db"
    vbox "$user" setproperty autostartdbpath "$db"
done
mkdir -p "$root/home/bob/.config/VirtualBox"
vbox bob setproperty autostartdbpath "$root/home/bob/.config/VirtualBox"

# A second volume: /dev/shm is its own (memory) file system on Linux hosts.
second=$root/Volumes/Data
if [ "$(findmnt -n -f -o TARGET --target /dev/shm 2>/dev/null)" = /dev/shm ] &&
    [ "$(findmnt -n -f -o TARGET --target "$root" 2>/dev/null)" != /dev/shm ] &&
    [ -w /dev/shm ]; then
    second=$(mktemp -d /dev/shm/bramblet-demo-XXXXXX)
else
    echo "demo-world: /dev/shm is not a separate mount here; the 'Archive' machine stays on the root volume" >&2
fi
mkdir -p "$second"
echo "$second" >"$root/second-volume"

machine "$login" "Ubuntu Server"   poweroff on  10
machine "$login" "Windows 11"      running  off 0
machine "$login" "Build Agent"     saved    on  0
machine "$login" "Test Lab"        aborted  off 0
machine "$login" "Scratch"         poweroff off 0
machine "$login" "Archive"         poweroff on  30 "$second"
machine alice    "Web Server"      running  on  0
machine alice    "Database"        poweroff on  20
machine alice    "Kali"            saved    off 0
machine alice    "sandbox"         poweroff off 0
machine bob      "Mail Relay"      poweroff off 0
machine bob      "CI Runner"       aborted  on  5
machine bob      "Game Night"      running  off 0
vbox bob setproperty autostartdbpath null

# --- an update feed that offers a newer version -----------------------------------
mkdir -p "$root/updates"
cat >"$root/updates/appcast.xml" <<'FEED'
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Bramblet (demo feed)</title>
    <item>
      <title>Bramblet 1.1.0</title>
      <link>https://bramblet.example.org/releases/1.1.0</link>
      <enclosure url="https://bramblet.example.org/Bramblet-1.1.0.tar.gz"
                 sparkle:version="1.1.0" length="0" type="application/gzip"/>
    </item>
  </channel>
</rss>
FEED
cat >"$root/settings/bramblet.ini" <<SETTINGS
[General]
update_feed_url=file://$root/updates/appcast.xml
SETTINGS

cat >"$root/demo.env" <<ENV
export BRAMBLET_ROOT='$root'
export BRAMBLET_BUNDLE='$bundle'
export BRAMBLET_SETTINGS='$root/settings/bramblet.ini'
export BRAMBLET_PRIVILEGES=direct
export BRAMBLET_START_LOG='$root/logs/autostart.log'
ENV
echo "Demo world ready in $root (users: ${users[*]}; second volume: $second)"
