// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct vm_attrib;

// How VirtualBox's autostart service stops a machine when the host shuts down
// ("modifyvm --autostop-type"), by the words VBoxManage takes.
namespace StopType {

// disabled, savestate, poweroff, acpishutdown: the order the window and the
// CLI offer them in.
const QStringList& all();

// The word for a type written in any case ("SaveState" is savestate), as
// VBoxManage accepts it; nothing for any other text.
std::optional<QString> parse(const QString& text);

// What a machine set to start at boot is stopped with when the administrator
// chose nothing else.
QString forAutostart();

// The type a save writes when the administrator leaves the stop type alone:
// the machine's own when it already starts at boot and VirtualBox reports
// one, so a save never silently replaces what is shown; else acpishutdown,
// what a save has always written (VirtualBox 7.0 and earlier report none).
QString kept(const vm_attrib& record);

} // namespace StopType
