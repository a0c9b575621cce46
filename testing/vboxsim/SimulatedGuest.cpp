// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedGuest.h"

#include "GuestProperty.h"
#include "MachineStore.h"
#include "Output.h"

#include <QDateTime>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What VirtualBox 7.0.14's additions in a Debian guest with one NAT adapter
// write, in their order, with the flags VBoxService gives them (the user
// counts through its cache's transient entries, written TRANSRESET).
struct Reported {
    // The property name as the guest writes it.
    const char* name;
    const char* value; // null: the adapter's MAC address
    // Flag text passed to GuestProps::parseFlags; if it does not parse, 0 is used.
    const char* flags;
};
// Entries are written in this table order, one setFromGuest call each.
constexpr Reported reported[] = {
    {"/VirtualBox/GuestInfo/OS/Product", "Linux", ""},
    {"/VirtualBox/GuestInfo/OS/Release", "6.1.0-18-amd64", ""},
    {"/VirtualBox/GuestInfo/OS/Version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)", ""},
    {"/VirtualBox/GuestAdd/Version", "7.0.14", ""},
    {"/VirtualBox/GuestAdd/VersionExt", "7.0.14", ""},
    {"/VirtualBox/GuestAdd/Revision", "161095", ""},
    {"/VirtualBox/GuestInfo/OS/LoggedInUsers", "0", "TRANSRESET"},
    {"/VirtualBox/GuestInfo/OS/NoLoggedInUsers", "true", "TRANSRESET"},
    {"/VirtualBox/GuestInfo/Net/0/V4/IP", "10.0.2.15", ""},
    {"/VirtualBox/GuestInfo/Net/0/V4/Broadcast", "10.0.2.255", ""},
    {"/VirtualBox/GuestInfo/Net/0/V4/Netmask", "255.255.255.0", ""},
    {"/VirtualBox/GuestInfo/Net/0/MAC", nullptr, ""},
    {"/VirtualBox/GuestInfo/Net/0/Status", "Up", ""},
    {"/VirtualBox/GuestInfo/Net/Count", "1", ""},
};

} // namespace

// The timer starts here, so the additions and port delays count from the creation of this object.
// VBOXSIM_TIME_FACTOR scales every delay; a value that is not a number, or is negative, is
// ignored, and 0 makes every delay immediate.
SimulatedGuest::SimulatedGuest(QString uuid) : m_uuid(std::move(uuid)) {
    m_started.start();
    bool ok = false;
    const double factor = qEnvironmentVariable("VBOXSIM_TIME_FACTOR").toDouble(&ok);
    if (ok && factor >= 0)
        m_factor = factor;
}

SimulatedGuest::~SimulatedGuest() {
    if (m_socket >= 0)
        close(m_socket);
}

qint64 SimulatedGuest::scaled(int seconds) const {
    return static_cast<qint64>(seconds * 1000.0 * m_factor);
}

// Returns the milliseconds until the earliest pending event, never below 0 and never above cap.
// For example, with cap 1000, additions due at 2000 ms and 1500 ms elapsed, it returns 500. Events
// already done are skipped.
qint64 SimulatedGuest::msUntilNext(const Machine& machine, qint64 cap) const {
    qint64 next = cap;
    const auto consider = [&](qint64 in) { next = std::min(next, std::max<qint64>(in, 0)); };
    if (machine.additionsSeconds >= 0 && !m_reported)
        consider(scaled(machine.additionsSeconds) - m_started.elapsed());
    if (machine.port > 0 && !m_portTried)
        consider(scaled(machine.portSeconds) - m_started.elapsed());
    // The shutdown is timed from acpiPressedAt, a wall-clock time in epoch milliseconds held in
    // the machine, rather than from this object's timer.
    if (machine.acpiShutdownSet && machine.acpiPressedAt > 0 && machine.guestAcpi &&
        machine.acpiShutdownSeconds >= 0)
        consider(machine.acpiPressedAt + scaled(machine.acpiShutdownSeconds) -
                 QDateTime::currentMSecsSinceEpoch());
    return next;
}

bool SimulatedGuest::act(const Machine& machine) {
    // The socket is non-blocking, so the loop ends when accept fails with nothing waiting.
    // Connections are drained even while the machine is paused.
    if (m_socket >= 0) {
        // Take the waiting connections and close them: the service answered.
        for (int client; (client = accept(m_socket, nullptr, nullptr)) >= 0;)
            close(client);
    }
    if (machine.state != QLatin1String("running"))
        return false; // a paused guest does nothing
    if (machine.additionsSeconds >= 0 && !m_reported &&
        m_started.elapsed() >= scaled(machine.additionsSeconds))
        reportGuest();
    if (machine.port > 0 && !m_portTried && m_started.elapsed() >= scaled(machine.portSeconds))
        openPort(machine);
    // All four conditions are needed: a delay set explicitly, the power button pressed, the guest
    // in ACPI mode, and a delay other than never.
    if (machine.acpiShutdownSet && machine.acpiPressedAt > 0 && machine.guestAcpi &&
        machine.acpiShutdownSeconds >= 0 &&
        QDateTime::currentMSecsSinceEpoch() >=
            machine.acpiPressedAt + scaled(machine.acpiShutdownSeconds))
        return powerOff();
    return false;
}

// A fresh store is loaded, so the properties go onto the current registry rather than onto the
// copy that act was given.
void SimulatedGuest::reportGuest() {
    MachineStore store;
    if (!store.loadForChange())
        return; // tried again on the next round
    Machine* machine = store.find(m_uuid);
    // Nothing is written unless this process still holds the machine.
    if (!machine || machine->processId != getpid())
        return;
    for (const Reported& r : reported)
        GuestProps::setFromGuest(*machine, QString::fromLatin1(r.name),
                                 r.value ? QString::fromUtf8(r.value) : macAddress(*machine),
                                 GuestProps::parseFlags(QString::fromLatin1(r.flags)).value_or(0));
    // m_reported is set only after a successful save, so a failed save is retried on a later
    // round.
    if (store.save())
        m_reported = true;
}

void SimulatedGuest::openPort(const Machine& machine) {
    // This is marked before any step that can fail, so a bind that fails is never retried.
    m_portTried = true;
    const QString host =
        machine.portHost.isEmpty() || machine.portHost == QLatin1String("localhost")
            ? QStringLiteral("127.0.0.1")
            : machine.portHost;
    sockaddr_storage address{};
    socklen_t length = 0;
    const QByteArray text = host.toLatin1();
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    // Only numeric IPv4 or IPv6 addresses are used; any other host name ends the attempt without a
    // listener.
    if (inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(machine.port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(machine.port));
        length = sizeof *v6;
    } else {
        return;
    }
    // Non-blocking lets the accept loop in act stop, and CLOEXEC keeps the socket out of child
    // processes.
    const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    const int on = 1;
    // SO_REUSEADDR lets a port left in TIME_WAIT be bound again.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return;
    }
    m_socket = fd;
}

// Returns the save result once the machine is powered off. Returns true without changing anything
// if the machine is gone or no longer this process's, and false if the store cannot be loaded.
bool SimulatedGuest::powerOff() {
    MachineStore store;
    if (!store.loadForChange())
        return false;
    Machine* machine = store.find(m_uuid);
    if (!machine || machine->processId != getpid() || !machine->isLocked())
        return true; // no longer this process's machine
    machine->processId = 0;
    // Clearing acpiPressedAt stops the shutdown condition in act and msUntilNext from matching
    // again.
    machine->acpiPressedAt = 0;
    machine->state = QStringLiteral("poweroff");
    machine->stateChangeTime = stateTimestampNow();
    return store.save();
}
