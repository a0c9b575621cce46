// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Rights.h"

#include "cli/CommandSupport.h"
#include "privileged/PrivilegeMechanism.h"
#include "support/SystemPaths.h"

#include <grp.h>
#include <unistd.h>
#include <vector>

namespace {

// Outside a sandbox, BRAMBLET_PRIVILEGES is ignored.
bool sandboxSays(const char* value) {
    return SystemPaths::isSandboxed() && qgetenv("BRAMBLET_PRIVILEGES") == value;
}

} // namespace

namespace CliRights {

bool held() {
    // "none" is checked first, so it wins even for root.
    if (sandboxSays("none"))
        return false;
    if (geteuid() == 0 || sandboxSays("direct"))
        return true;
    // sudo -n -v: granted without asking, or not at all (nothing is prompted).
    return makeDefaultMechanism()->requestRights(false);
}

// Returning nothing means the command may go on; otherwise the message names the command twice,
// once as given and once in the sudo line to run.
std::optional<int> check(const QString& command) {
    if (held())
        return std::nullopt;
    return CliSupport::failure(
        QStringLiteral("'%1' needs administrator rights: run it again with sudo "
                       "(sudo bramblet-cli %1); nothing was changed")
            .arg(command));
}

bool journalReadable() {
    if (sandboxSays("none"))
        return false;
    // In a sandbox the journal counts as readable unless BRAMBLET_PRIVILEGES=none.
    if (geteuid() == 0 || SystemPaths::isSandboxed())
        return true;
    // The first call, with zero, asks only for the number of groups; if either call fails, the
    // journal counts as unreadable.
    const int count = getgroups(0, nullptr);
    if (count < 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgroups(count, groups.data()) < 0)
        return false;
    // Group ids without a name entry are skipped.
    for (const gid_t id : groups)
        if (const group* entry = getgrgid(id))
            for (const char* name : {"systemd-journal", "adm", "wheel"})
                if (qstrcmp(entry->gr_name, name) == 0)
                    return true;
    return false;
}

} // namespace CliRights
