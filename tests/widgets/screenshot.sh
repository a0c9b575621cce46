#!/bin/sh
# Takes docs/window.png: the main window with the simulated machines of two
# users, in a throwaway sandbox root (nothing outside it is touched).
#   tests/widgets/screenshot.sh <build folder> [out.png]
# Runs under Xvfb when it is installed, else on Qt's offscreen platform.
set -eu
build=$(cd "${1:?usage: screenshot.sh <build folder> [out.png]}" && pwd)
out=${2:-$(cd "$(dirname "$0")/../.." && pwd)/docs/window.png}
vboxsim="$build/bin/vboxsim"
shot="$build/bin/window_screenshot"

root=$(mktemp -d "${TMPDIR:-/tmp}/bramblet-shot.XXXXXX")
trap 'rm -rf "$root"' EXIT

# The simulated VirtualBox where Bramblet looks for VBoxManage.
tool="$root/Applications/VirtualBox.app/Contents/MacOS"
mkdir -p "$tool"
cat > "$tool/VBoxManage" <<SH
#!/bin/sh
: "\${VBOXSIM_HOME:=$root/home/\$(id -un)/.vboxsim}"
export VBOXSIM_HOME
exec '$vboxsim' "\$@"
SH
chmod +x "$tool/VBoxManage"

# The bundle: two users, and a runasuser stand-in that picks the user's machines.
bundle="$root/bundle"
mkdir -p "$bundle/share/bramblet" "$bundle/libexec/bramblet"
printf '#!/bin/sh\necho alice bob\n' > "$bundle/share/bramblet/vboxusers.sh"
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
vm alice simstate "Ubuntu Server" running
for name in "Fedora 40" "Windows 10"; do
    vm bob createvm --name "$name" --basefolder "$root/home/bob/VirtualBox VMs" --register
done

export BRAMBLET_ROOT="$root" BRAMBLET_BUNDLE="$bundle" BRAMBLET_PRIVILEGES=direct
if [ -z "${DISPLAY:-}" ] && command -v Xvfb > /dev/null; then
    Xvfb :99 -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2> /dev/null; rm -rf "$root"' EXIT
    sleep 1
    DISPLAY=:99 "$shot" "$out" "Debian 12"
elif [ -n "${DISPLAY:-}" ]; then
    "$shot" "$out" "Debian 12"
else
    QT_QPA_PLATFORM=offscreen "$shot" "$out" "Debian 12"
fi
echo "wrote $out"
