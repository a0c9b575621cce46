#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/window.png, the main window with the simulated machines of two
# users, and docs/install-sheet.png, the install confirmation with 47 machines
# of four users set to start, in a throwaway sandbox root (nothing outside it
# is touched).
#   tests/widgets/screenshot.sh <build folder> [window.png [sheet.png]]
# Runs under a private Xvfb when it is installed, else on Qt's offscreen platform.
set -eu
build=$(cd "${1:?usage: screenshot.sh <build folder> [out.png]}" && pwd)
docs=$(cd "$(dirname "$0")/../.." && pwd)/docs
out=${2:-$docs/window.png}
sheet=${3:-$docs/install-sheet.png}
vboxsim="$build/bin/vboxsim"
shot="$build/bin/window_screenshot"

root=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-shot.XXXXXX")
trap 'rm -rf "$root"' EXIT

# The simulated VirtualBox where Bramblet looks for VBoxManage on macOS. Its
# showvminfo prints what VirtualBox's does: no autostop-type line.
tool="$root/Applications/VirtualBox.app/Contents/MacOS"
mkdir -p "$tool"
cat > "$tool/VBoxManage" <<SH
#!/bin/sh
: "\${VBOXSIM_HOME:=$root/home/\$(id -un)/.vboxsim}"
VBOXSIM_AUTOSTOP_LINE=off
export VBOXSIM_HOME VBOXSIM_AUTOSTOP_LINE
exec '$vboxsim' "\$@"
SH
chmod +x "$tool/VBoxManage"
# The same where the Linux host profile looks.
mkdir -p "$root/usr/bin"
cp "$tool/VBoxManage" "$root/usr/bin/VBoxManage"

# The bundle: two users, the machine reader (the list reads every machine's
# state with it), the privileged helper that starts it, and a runasuser
# stand-in that picks the user's machines.
bundle="$root/bundle"
mkdir -p "$bundle/share/bramblet" "$bundle/libexec/bramblet"
cp "$build/libexec/bramblet/bramblet-readvms" "$build/libexec/bramblet/bramblet-admin" \
    "$bundle/libexec/bramblet/"
# One user name a line, as the users script prints them.
printf '#!/bin/sh\nprintf "alice\\nbob\\n"\n' > "$bundle/share/bramblet/vboxusers.sh"
cat > "$bundle/libexec/bramblet/runasuser" <<SH
#!/bin/sh
VBOXSIM_HOME="$root/home/\$1/.vboxsim"
export VBOXSIM_HOME
exec /bin/sh -c "\$2"
SH
chmod +x "$bundle/share/bramblet/vboxusers.sh" "$bundle/libexec/bramblet/runasuser"

vm() { # user, vboxsim arguments...
    user=$1
    shift
    VBOXSIM_HOME="$root/home/$user/.vboxsim" "$vboxsim" "$@" > /dev/null
}
for name in "Debian 12" "Windows 11" "FreeBSD 14" "Ubuntu Server"; do
    vm alice createvm --name "$name" --basefolder "$root/home/alice/VirtualBox VMs" --register
done
vm alice modifyvm "Debian 12" --autostart-enabled on --autostart-delay 10
vm alice modifyvm "FreeBSD 14" --autostart-enabled on --autostop-type savestate
vm alice simstate "Ubuntu Server" running
vm alice simstate "Windows 11" saved
for name in "Fedora 40" "Windows 10"; do
    vm bob createvm --name "$name" --basefolder "$root/home/bob/VirtualBox VMs" --register
done

export BRAMBLET_ROOT="$root" BRAMBLET_BUNDLE="$bundle" BRAMBLET_PRIVILEGES=direct
if [ -z "${DISPLAY:-}" ] && command -v Xvfb > /dev/null; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$root/display" > /dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2> /dev/null; rm -rf "$root"' EXIT
    for _ in $(seq 100); do
        [ -s "$root/display" ] && break
        sleep 0.05
    done
    DISPLAY=:$(cat "$root/display")
    export DISPLAY
elif [ -z "${DISPLAY:-}" ]; then
    QT_QPA_PLATFORM=offscreen
    export QT_QPA_PLATFORM
fi
"$shot" "$out" "Debian 12"
echo "wrote $out"

# The sheet: two more users, and 46 more machines set to start (some names
# long, the same names under several users).
printf '#!/bin/sh\nprintf "alice\\nbob\\ncarol\\ndave\\n"\n' > "$bundle/share/bramblet/vboxusers.sh"
n=0
for user in alice bob carol dave; do
    for name in "Web Server" "Database" "Mail Relay" "Build Agent" "CI Runner" "File Server" \
        "Monitoring" "Backup Vault" "Wiki" "Git Mirror" "Windows Server 2022 Datacenter (Domain Controller)" \
        "Ticketing"; do
        [ $n -lt 46 ] || break
        n=$((n + 1))
        vm "$user" createvm --name "$name" --basefolder "$root/home/$user/VirtualBox VMs" --register
        vm "$user" modifyvm "$name" --autostart-enabled on --autostart-delay $((n % 4 * 10))
    done
done
# The policy lets every user's machines start, so the sheet lists them.
"$build/bin/bramblet-cli" -q policy default allow
"$shot" --sheet "$sheet"
echo "wrote $sheet"
