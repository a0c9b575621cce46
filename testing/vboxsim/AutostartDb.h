// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <optional>

// VirtualBox's autostart database as its Linux build keeps it: each user sets
// a folder ("setproperty autostartdbpath"), and VBoxSVC counts the user's
// machines that start at boot in <folder>/<user>.start and those stopped with
// the host in <folder>/<user>.stop. Switching autostart, or a stop type to or
// from disabled, changes the count first; when that fails the machine's
// setting is refused. VirtualBox for macOS keeps no database and never refuses.
//
// The simulator is the Linux build when $VBOXSIM_FLAVOUR is "linux", or when
// run as /usr/bin/VBoxManage or from /usr/lib/virtualbox, as the boot test
// binds it (the
// sandboxes' Linux tool paths set it), otherwise the macOS one.
namespace AutostartDb {

bool linuxFlavour();

// The path the user set; empty when unset.
QString path();
// False (with a message) when the path cannot be kept.
bool setPath(const QString& path);

// Counts one machine more (`add`) or less in the user's .start (`start`) or
// .stop file, as VirtualBox's AutostartDb does. Nothing on success, else the
// refusal as VirtualBox words it (its message and result code), which the
// caller prints.
struct Refusal {
    QString message;
    QString code;
};
std::optional<Refusal> count(bool start, bool add, const QString& machineName);

} // namespace AutostartDb

// "setproperty" and "list systemproperties".
int setPropertyCommand(const QStringList& arguments);
int listSystemProperties();
