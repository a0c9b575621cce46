#pragma once

#include <QString>

// Steps both hosts' installs share.
namespace InstallSteps {

// The process id in decimal, as the work files' names carry it.
QString processId();

// Replaces the installed file (a system path) with the one written in the
// private work folder, owned by `owner` ("user:group"): remove, move, chown,
// each one privileged command.
void moveIntoPlace(const QString& written, const QString& installed, const QString& owner,
                   const QString& chownTool);

} // namespace InstallSteps
