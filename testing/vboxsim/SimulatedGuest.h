// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Machine.h"

#include <QElapsedTimer>
#include <QString>

// The guest inside a running machine, as its VM process runs it: what the
// world set with "simguest" happens at its time after the start, each wait
// compressed by $VBOXSIM_TIME_FACTOR (default 1):
// - the guest additions report the guest: VBoxService writes the OS, its own
//   version and the network as guest properties (VBoxServiceVMInfo.cpp);
// - a service of the guest listens on a TCP port of the host (as a forwarded
//   port does), accepting and closing connections;
// - told of the ACPI power button, the guest powers the machine off after its
//   shutdown time, or never.
class SimulatedGuest {
public:
    explicit SimulatedGuest(QString uuid);
    ~SimulatedGuest();
    SimulatedGuest(const SimulatedGuest&) = delete;
    SimulatedGuest& operator=(const SimulatedGuest&) = delete;

    // Milliseconds until the guest next has something to do, at most `cap`.
    qint64 msUntilNext(const Machine& machine, qint64 cap) const;
    // Does what is due; true when the guest has powered the machine off.
    bool act(const Machine& machine);

private:
    qint64 scaled(int seconds) const;
    void reportGuest();
    void openPort(const Machine& machine);
    bool powerOff();

    QString m_uuid;
    QElapsedTimer m_started;
    double m_factor = 1.0;
    bool m_reported = false;
    bool m_portTried = false;
    int m_socket = -1;
};
