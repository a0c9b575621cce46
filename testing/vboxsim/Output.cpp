// SPDX-License-Identifier: GPL-3.0-or-later

#include "Output.h"

#include "MachineStore.h"

#include <QCryptographicHash>
#include <cstdio>

// Formats the simulator's output: plain UTF-8 text to standard output, error lines in VBoxManage's
// style to standard error, three-line COM-style errors for a missing or locked machine, and the
// machine-readable and human-readable machine listings. printError prefixes every line with a tool
// name kept for the whole process and changed through setToolName; printComError,
// printMachineNotFound and printMachineLocked all end in it. machineReadableInfo builds key=value
// lines in a fixed order through KeyValueLines, escaping strings with quoted, while
// humanReadableInfo pads labels into one column. Both use osTypeDescription for the OS type.
void printOut(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Writes the bytes exactly as given and adds no newline, so callers end their own lines.
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

namespace {
// A function-local static, set to VBoxManage on first use, so setToolName changes the prefix of
// every later error line.
QString& toolName() {
    static QString name = QStringLiteral("VBoxManage");
    return name;
}
} // namespace

void setToolName(const QString& name) {
    toolName() = name;
}

void printError(const QString& message) {
    // Each call writes one complete line: with tool name VBoxManage and message X it prints
    // "VBoxManage: error: X" and a newline.
    const QByteArray bytes = (toolName() + QStringLiteral(": error: ") + message + '\n').toUtf8();
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

void printComError(const QString& message, const ComError& error) {
    printError(message);
    // The details and context lines also go through printError, so all three carry the same
    // prefix; the callee is always printed as nsISupports.
    printError(QStringLiteral("Details: code %1, component %2, interface %3, callee nsISupports")
                   .arg(error.code, error.component, error.interface));
    printError(QStringLiteral("Context: \"%1\" at line %2 of file %3")
                   .arg(error.context)
                   .arg(error.line)
                   .arg(error.sourceFile));
}

void printMachineNotFound(const QString& nameOrUuid, const QString& context,
                          const QString& sourceFile, int line) {
    // The message follows the argument's form: a UUID, with or without braces, is reported in
    // lower case inside braces; anything else is reported by the name as typed.
    const auto uuid = parseUuid(nameOrUuid);
    const QString message =
        uuid ? QStringLiteral("Could not find a registered machine with UUID {%1}").arg(*uuid)
             : QStringLiteral("Could not find a registered machine named '%1'").arg(nameOrUuid);
    printComError(message, {QStringLiteral("VBOX_E_OBJECT_NOT_FOUND (0x80bb0001)"),
                            QStringLiteral("VirtualBoxWrap"), QStringLiteral("IVirtualBox"),
                            context, sourceFile, line});
}

void printMachineLocked(const Machine& machine, const QString& context, const QString& sourceFile,
                        int line) {
    // The machine is named by its stored name, even when the caller addressed it by UUID or
    // settings file.
    printComError(
        QStringLiteral("The machine '%1' is already locked for a session (or being unlocked)")
            .arg(machine.name),
        {QStringLiteral("VBOX_E_INVALID_OBJECT_STATE (0x80bb0007)"), QStringLiteral("MachineWrap"),
         QStringLiteral("IMachine"), context, sourceFile, line});
}

// A stable MAC address per machine, in VirtualBox's 080027 range.
QString macAddress(const Machine& machine) {
    // SHA-1 of the UUID text; its first three bytes give six upper-case hex digits after 080027,
    // twelve digits with no separators. The same UUID always yields the same address.
    const QByteArray hash =
        QCryptographicHash::hash(machine.uuid.toLatin1(), QCryptographicHash::Sha1);
    return QStringLiteral("080027") + QString::fromLatin1(hash.left(3).toHex().toUpper());
}

namespace {

// VirtualBox escapes only the double quote and the backslash inside strings.
QString quoted(const QString& value) {
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again: a"b\c prints as "a\"b\\c".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Only these four ids have descriptions; any other id is printed as stored.
QString osTypeDescription(const QString& id) {
    if (id == QLatin1String("Other"))
        return QStringLiteral("Other/Unknown");
    if (id == QLatin1String("Ubuntu_64"))
        return QStringLiteral("Ubuntu (64-bit)");
    if (id == QLatin1String("Debian_64"))
        return QStringLiteral("Debian (64-bit)");
    if (id == QLatin1String("Linux26_64"))
        return QStringLiteral("Linux 2.6 / 3.x / 4.x (64-bit)");
    return id;
}

// Collects key=value lines in order: text quotes the value, number prints it bare, and onOff
// prints a quoted on or off, e.g. memory=128 but acpi="on".
class KeyValueLines {
public:
    void text(const QString& key, const QString& value) { add(key, quoted(value)); }
    void number(const QString& key, qint64 value) { add(key, QString::number(value)); }
    void onOff(const QString& key, bool value) {
        add(key, value ? QStringLiteral("\"on\"") : QStringLiteral("\"off\""));
    }
    void add(const QString& key, const QString& value) {
        m_out += key + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    QString result() const { return m_out; }

private:
    QString m_out;
};

} // namespace

QString machineReadableInfo(const Machine& m) {
    // Key order and values as VirtualBox 6.x prints them for a machine made by
    // "createvm" with one SATA controller and a NAT network adapter.
    KeyValueLines out;
    // An inaccessible machine gets only a name line, holding listedName's placeholder, and its
    // UUID line.
    if (!m.accessible) {
        out.text(QStringLiteral("name"), m.listedName());
        out.text(QStringLiteral("UUID"), m.uuid);
        return out.result();
    }
    // From here on, only the machine's own fields, its folder, its MAC address and the autostop
    // switch vary; the other values are fixed.
    out.text(QStringLiteral("name"), m.name);
    out.text(QStringLiteral("groups"), QStringLiteral("/"));
    out.text(QStringLiteral("ostype"), osTypeDescription(m.osType));
    out.text(QStringLiteral("UUID"), m.uuid);
    out.text(QStringLiteral("CfgFile"), m.settingsFile);
    out.text(QStringLiteral("SnapFldr"), m.folder() + QStringLiteral("/Snapshots"));
    out.text(QStringLiteral("LogFldr"), m.folder() + QStringLiteral("/Logs"));
    out.text(QStringLiteral("hardwareuuid"), m.uuid);
    out.number(QStringLiteral("memory"), m.memoryMB);
    out.onOff(QStringLiteral("pagefusion"), false);
    out.number(QStringLiteral("vram"), 8);
    out.number(QStringLiteral("cpuexecutioncap"), 100);
    out.onOff(QStringLiteral("hpet"), false);
    out.text(QStringLiteral("chipset"), QStringLiteral("piix3"));
    out.text(QStringLiteral("firmware"), QStringLiteral("BIOS"));
    out.number(QStringLiteral("cpus"), 1);
    out.onOff(QStringLiteral("pae"), true);
    out.onOff(QStringLiteral("longmode"), false);
    out.onOff(QStringLiteral("triplefaultreset"), false);
    out.onOff(QStringLiteral("apic"), true);
    out.onOff(QStringLiteral("x2apic"), true);
    out.number(QStringLiteral("cpuid-portability-level"), 0);
    out.text(QStringLiteral("bootmenu"), QStringLiteral("messageandmenu"));
    out.text(QStringLiteral("boot1"), QStringLiteral("floppy"));
    out.text(QStringLiteral("boot2"), QStringLiteral("dvd"));
    out.text(QStringLiteral("boot3"), QStringLiteral("disk"));
    out.text(QStringLiteral("boot4"), QStringLiteral("none"));
    out.onOff(QStringLiteral("acpi"), true);
    out.onOff(QStringLiteral("ioapic"), true);
    out.text(QStringLiteral("biosapic"), QStringLiteral("apic"));
    out.number(QStringLiteral("biossystemtimeoffset"), 0);
    out.onOff(QStringLiteral("rtcuseutc"), false);
    out.onOff(QStringLiteral("hwvirtex"), true);
    out.onOff(QStringLiteral("nestedpaging"), true);
    out.onOff(QStringLiteral("largepages"), true);
    out.onOff(QStringLiteral("vtxvpid"), true);
    out.onOff(QStringLiteral("vtxux"), true);
    out.text(QStringLiteral("paravirtprovider"), QStringLiteral("default"));
    out.text(QStringLiteral("effparavirtprovider"), QStringLiteral("kvm"));
    out.text(QStringLiteral("VMState"), m.state);
    out.text(QStringLiteral("VMStateChangeTime"), m.stateChangeTime);
    out.number(QStringLiteral("monitorcount"), 1);
    out.onOff(QStringLiteral("accelerate3d"), false);
    out.onOff(QStringLiteral("accelerate2dvideo"), false);
    out.onOff(QStringLiteral("teleporterenabled"), false);
    out.number(QStringLiteral("teleporterport"), 0);
    out.text(QStringLiteral("teleporteraddress"), QString());
    out.text(QStringLiteral("teleporterpassword"), QString());
    out.onOff(QStringLiteral("tracing-enabled"), false);
    out.onOff(QStringLiteral("tracing-allow-vm-access"), false);
    out.text(QStringLiteral("tracing-config"), QString());
    out.onOff(QStringLiteral("autostart-enabled"), m.autostartEnabled);
    out.number(QStringLiteral("autostart-delay"), m.autostartDelay);
    // VirtualBox's showvminfo (VBoxManageInfo.cpp) prints no such line; the
    // simulator prints it, in the words modifyvm takes, so that a front end
    // showing the stop type can be tried, unless VBOXSIM_AUTOSTOP_LINE=off
    // asks for VirtualBox's own output. Readers must cope with either.
    if (qEnvironmentVariable("VBOXSIM_AUTOSTOP_LINE") != QLatin1String("off"))
        out.text(QStringLiteral("autostop-type"), m.autostopType.toLower());
    out.text(QStringLiteral("defaultfrontend"), m.defaultFrontend);
    out.text(QStringLiteral("storagecontrollername0"), QStringLiteral("SATA"));
    out.text(QStringLiteral("storagecontrollertype0"), QStringLiteral("IntelAhci"));
    out.text(QStringLiteral("storagecontrollerinstance0"), QStringLiteral("0"));
    out.text(QStringLiteral("storagecontrollermaxportcount0"), QStringLiteral("30"));
    out.text(QStringLiteral("storagecontrollerportcount0"), QStringLiteral("1"));
    out.onOff(QStringLiteral("storagecontrollerbootable0"), true);
    // Here the key itself is quoted, giving the line "SATA-0-0"="none" for the controller's empty
    // port.
    out.text(QStringLiteral("\"SATA-0-0\""), QStringLiteral("none"));
    out.text(QStringLiteral("natnet1"), QStringLiteral("nat"));
    out.text(QStringLiteral("macaddress1"), macAddress(m));
    out.onOff(QStringLiteral("cableconnected1"), true);
    out.text(QStringLiteral("nic1"), QStringLiteral("nat"));
    out.text(QStringLiteral("nictype1"), QStringLiteral("82540EM"));
    out.text(QStringLiteral("nicspeed1"), QStringLiteral("0"));
    out.text(QStringLiteral("mtu"), QStringLiteral("0"));
    out.text(QStringLiteral("sockSnd"), QStringLiteral("64"));
    out.text(QStringLiteral("sockRcv"), QStringLiteral("64"));
    out.text(QStringLiteral("tcpWndSnd"), QStringLiteral("64"));
    out.text(QStringLiteral("tcpWndRcv"), QStringLiteral("64"));
    // Adapters 2 to 8 each get a "none" line, seven lines after the NAT adapter.
    for (int nic = 2; nic <= 8; ++nic)
        out.text(QStringLiteral("nic%1").arg(nic), QStringLiteral("none"));
    out.text(QStringLiteral("hidpointing"), QStringLiteral("ps2mouse"));
    out.text(QStringLiteral("hidkeyboard"), QStringLiteral("ps2kbd"));
    for (int uart = 1; uart <= 4; ++uart)
        out.onOff(QStringLiteral("uart%1").arg(uart), false);
    out.onOff(QStringLiteral("lpt1"), false);
    out.onOff(QStringLiteral("lpt2"), false);
    out.text(QStringLiteral("audio"), QStringLiteral("pulse"));
    out.text(QStringLiteral("clipboard"), QStringLiteral("disabled"));
    out.text(QStringLiteral("draganddrop"), QStringLiteral("disabled"));
    // The session line appears only for running or paused machines, the states isLocked accepts.
    if (m.isLocked())
        out.text(QStringLiteral("SessionName"), QStringLiteral("headless"));
    out.onOff(QStringLiteral("vrde"), false);
    out.onOff(QStringLiteral("usb"), false);
    out.onOff(QStringLiteral("ehci"), false);
    out.onOff(QStringLiteral("xhci"), false);
    // Newlines inside the description are printed as they are, so it may span lines.
    if (!m.description.isEmpty())
        out.text(QStringLiteral("description"), m.description);
    out.number(QStringLiteral("GuestMemoryBalloon"), 0);
    return out.result();
}

QString humanReadableInfo(const Machine& m) {
    // Maps state words to what follows "State:"; a word not listed is shown as stored.
    static const QMap<QString, QString> stateNames{
        {QStringLiteral("poweroff"), QStringLiteral("powered off")},
        {QStringLiteral("running"), QStringLiteral("running")},
        {QStringLiteral("saved"), QStringLiteral("saved")},
        {QStringLiteral("aborted"), QStringLiteral("aborted")},
        {QStringLiteral("paused"), QStringLiteral("paused")},
    };
    const auto line = [](const QString& label, const QString& value) {
        // The label and its colon are padded with spaces to 29 characters and never cut, so
        // "Name:" gets 24 spaces and the values line up.
        return (label + QLatin1Char(':')).leftJustified(29) + value + QLatin1Char('\n');
    };
    QString out;
    out += line(QStringLiteral("Name"), m.name);
    out += line(QStringLiteral("Groups"), QStringLiteral("/"));
    out += line(QStringLiteral("Guest OS"), osTypeDescription(m.osType));
    out += line(QStringLiteral("UUID"), m.uuid);
    out += line(QStringLiteral("Config file"), m.settingsFile);
    out += line(QStringLiteral("Snapshot folder"), m.folder() + QStringLiteral("/Snapshots"));
    out += line(QStringLiteral("Log folder"), m.folder() + QStringLiteral("/Logs"));
    out += line(QStringLiteral("Memory size"), QStringLiteral("%1MB").arg(m.memoryMB));
    // e.g. poweroff with change time T prints "powered off (since T)".
    out += line(
        QStringLiteral("State"),
        QStringLiteral("%1 (since %2)").arg(stateNames.value(m.state, m.state), m.stateChangeTime));
    // Autostart shows enabled or disabled, the delay as a bare number, and the stop type and front
    // end as stored; an empty front end leaves only the padding.
    out += line(QStringLiteral("Autostart Enabled"),
                m.autostartEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    out += line(QStringLiteral("Autostart Delay"), QString::number(m.autostartDelay));
    out += line(QStringLiteral("Autostop Type"), m.autostopType);
    out += line(QStringLiteral("Default Frontend"), m.defaultFrontend);
    // Unlike the padded lines, the description gets its own heading line and follows on the next,
    // newlines and all.
    if (!m.description.isEmpty())
        out += QStringLiteral("Description:\n") + m.description + QLatin1Char('\n');
    return out;
}
