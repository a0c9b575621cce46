// SPDX-License-Identifier: GPL-3.0-or-later

#include "privileged/PrivilegeChoice.h"

#include "support/BundlePaths.h"
#include "support/SystemPaths.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

const QString kPkexec = QStringLiteral("/usr/bin/pkexec");
const QString kHelper = QStringLiteral("bramblet-admin");
// polkit reads actions from this folder only, whatever Bramblet's prefix.
const QString kActionFile =
    QStringLiteral("/usr/share/polkit-1/actions/org.bramblet.administer.policy");
// An action file is a few kilobytes; a larger one is not ours.
constexpr qint64 kActionFileLimit = 64 * 1024;

// True only inside a sandbox and when BRAMBLET_PRIVILEGES is exactly "direct"; outside a sandbox
// the variable has no effect.
bool sandboxDirect() {
    return SystemPaths::isSandboxed() && qgetenv("BRAMBLET_PRIVILEGES") == "direct";
}

} // namespace

// Root or sandbox-direct wins over everything, even a ready pkexec; pkexec needs both a graphical
// session and a ready setup; every other case falls to sudo.
PrivilegeKind windowPrivilegeKind(const PrivilegeFacts& facts) {
    if (facts.root || facts.sandboxDirect)
        return PrivilegeKind::Direct;
    if (facts.graphicalSession && facts.pkexecReady)
        return PrivilegeKind::Pkexec;
    return PrivilegeKind::Sudo;
}

// Checks each occurrence of the key: from the first '>' after it, the text must read ">" + helper
// + "</annotate>" exactly, so the helper path must match whole, not as a prefix. The search
// restarts one byte past each occurrence, so a later annotation is still checked when an earlier
// one fails.
bool actionNamesHelper(const QByteArray& actionFile, const QString& helper) {
    const QByteArray key = "\"org.freedesktop.policykit.exec.path\"";
    const QByteArray value = '>' + helper.toUtf8() + "</annotate>";
    for (qsizetype at = actionFile.indexOf(key); at >= 0; at = actionFile.indexOf(key, at + 1)) {
        const qsizetype close = actionFile.indexOf('>', at);
        if (close >= 0 && actionFile.mid(close, value.size()) == value)
            return true;
    }
    return false;
}

// Empty when pkexec is not executable, the helper is not found, the action file cannot be opened
// or exceeds the limit, or it does not name this helper's path.
std::optional<PkexecSetup> pkexecSetup() {
    const QString pkexec = SystemPaths::tool(kPkexec);
    if (!QFileInfo(pkexec).isExecutable())
        return std::nullopt;
    const auto helper = Path::executablePath(kHelper);
    if (!helper)
        return std::nullopt;
    QFile action(SystemPaths::resolve(kActionFile));
    if (!action.open(QIODevice::ReadOnly) || action.size() > kActionFileLimit)
        return std::nullopt;
    if (!actionNamesHelper(action.read(kActionFileLimit), *helper))
        return std::nullopt;
    return PkexecSetup{pkexec, *helper};
}

// pkexecSetup runs first because its result sets pkexecReady; setup is dereferenced only for
// Pkexec, which requires that value.
std::unique_ptr<PrivilegeMechanism> makeWindowMechanism() {
    const auto setup = pkexecSetup();
    PrivilegeFacts facts;
    facts.root = geteuid() == 0;
    facts.sandboxDirect = sandboxDirect();
    facts.graphicalSession = hasGraphicalSession();
    facts.pkexecReady = setup.has_value();
    switch (windowPrivilegeKind(facts)) {
    case PrivilegeKind::Direct:
        return makeDirectMechanism();
    case PrivilegeKind::Pkexec:
        return makePkexecMechanism(setup->pkexec, setup->helper);
    case PrivilegeKind::Sudo:
        break;
    }
    return makeSudoMechanism();
}
