// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

// The boot service's install and removal as the helper performs them.
namespace AdminInstall {

// install MACHINES [--start] [--volume PATH]... [--stop-types TYPE,TYPE...]...
// with the rendered autostart configuration on standard input. Writes the
// configuration (AdminFiles::writeConfig), the service's programs from this
// helper's own bundle, the unit rendered from the arguments, then reloads
// systemd and enables the unit (and starts it with --start). All or nothing:
// when a step fails, every file is put back as it was, the unit is left as
// enabled or disabled as it was, and the message says so (exit status 1).
int install(const QStringList& arguments, const QByteArray& config, QByteArray& out,
            QByteArray& err);

// Disables the unit (never stops it: machines keep running), removes the
// configuration when Bramblet wrote it, the unit and the service's programs,
// and reloads systemd. 0 when all of it is gone.
int uninstall(QByteArray& out, QByteArray& err);

} // namespace AdminInstall
