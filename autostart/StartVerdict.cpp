// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/StartVerdict.h"

#include "autostart/StartUserName.h"
#include "host/HostProfile.h"
#include "support/AppInfo.h"

// Only the volumes the host reports no problem for are kept, so the setup matches what an install
// would list. The braces fill installed, policy and volumes in declaration order, which leaves
// enabled true and configMissing false.
BootSetup BootSetup::fromStored(const AutostartConfig& config, const QSet<QString>& volumes) {
    QSet<QString> waited;
    for (const QString& volume : volumes)
        if (Host::current().volumeProblem(volume).isEmpty())
            waited.insert(volume);
    return {true, BootPolicy::fromStored(config), waited};
}

// The checks go from the boot setup down to this machine and its user, and the first block found
// is returned. A machine with several problems reports only the earliest one, so reordering the
// checks changes the reason and hint the administrator sees.
StartVerdict willStart(const BootSetup& setup, const MachineBootFacts& facts) {
    // Before "not installed": the one piece missing may be the file, which says more.
    if (setup.configMissing)
        return {StartBlock::ConfigMissing};
    if (!setup.installed)
        return {StartBlock::NotInstalled};
    if (!setup.enabled)
        return {StartBlock::NotEnabled};
    // This comes before any policy check: when others can write what boots as root, the installed
    // service is not what boots, so no reading of its policy is offered.
    if (!setup.unsafePath.isEmpty()) {
        StartVerdict verdict{StartBlock::BootFilesWritable};
        verdict.unsafePath = setup.unsafePath;
        verdict.unsafeFor = setup.unsafeFor;
        return verdict;
    }
    // With no policy, VBoxAutostart refuses the file. Every line after this one dereferences it.
    if (!setup.policy)
        return {StartBlock::ConfigRefused};
    const BootPolicy& policy = *setup.policy;
    const QSet<QString>& volumes = setup.volumes;
    // From here on, the facts about the machine and its user decide. An unreadable VirtualBox is
    // reported before the machine's own accessibility.
    if (!facts.readError.isEmpty())
        return {StartBlock::VirtualBoxUnreadable};
    if (!facts.accessible)
        return {StartBlock::MachineInaccessible};
    // A name the start script leaves out blocks before any policy entry is looked up, and its
    // reason is carried as detail.
    if (const QString why = StartUserName::unsafeReason(facts.user); !why.isEmpty())
        return {StartBlock::UserNameUnsafe, why};
    // A refused entry is reported with VirtualBox's message as detail, ahead of any readable entry
    // for the same user.
    if (const auto refused = policy.refusedEntries.constFind(facts.user);
        refused != policy.refusedEntries.cend())
        return {StartBlock::UserEntryRefused, *refused};
    // An entry decides on its own: a deny blocks even under an allowing default, and an allow
    // passes even under a denying one. Without an entry, only a deny default blocks, and
    // unwritableUsers separates an allowed name the file cannot hold from a user simply left out.
    const auto entry = policy.users.constFind(facts.user);
    if (entry != policy.users.cend()) {
        if (!*entry)
            return {StartBlock::UserDenied};
    } else if (!policy.defaultAllow) {
        // An entry VirtualBox cannot read leaves the user under the default.
        return {policy.unwritableUsers.value(facts.user, false) ? StartBlock::UserNameUnwritable
                                                                : StartBlock::UserDeniedByDefault};
    }
    // A machine passes when its volume is "/" or is listed. For example, a machine on /srv passes
    // if /srv is listed. On an unlisted /data it gets VolumeUnwaitable when the host names a
    // problem with /data, otherwise VolumeNotListed. An unknown volume always gives
    // VolumeNotListed.
    if (!facts.volume ||
        (*facts.volume != QLatin1String("/") && !volumes.contains(*facts.volume))) {
        // Installing again cannot help a volume the service's files cannot name.
        if (facts.volume) {
            if (const QString why = Host::current().volumeProblem(*facts.volume); !why.isEmpty()) {
                StartVerdict verdict{StartBlock::VolumeUnwaitable};
                verdict.volumeProblem = why;
                return verdict;
            }
        }
        return {StartBlock::VolumeNotListed};
    }
    // A default verdict has block None, so willStart() is true.
    return {};
}

// Only a will-start verdict is replaced, so a machine already blocked keeps its more specific
// reason. The inaccessible machine itself has already got MachineInaccessible from the first
// check.
StartVerdict willStart(const BootSetup& setup, const MachineBootFacts& facts,
                       bool userHasInaccessible) {
    const StartVerdict verdict = willStart(setup, facts);
    // VBoxAutostart reads each machine's name before its autostart setting; an
    // inaccessible machine's name cannot be read, which ends the loop before
    // anything starts (VBoxAutostartStart.cpp).
    if (verdict.willStart() && userHasInaccessible)
        return {StartBlock::OtherInaccessible};
    return verdict;
}

// BootFilesWritable has no parentheses, since its reason is a full clause naming a path and an
// account. Every other block reads like "will not start (the boot service is not installed)".
QString StartVerdict::text(const MachineBootFacts& facts) const {
    if (block == StartBlock::BootFilesWritable)
        return QStringLiteral("will not start: %1").arg(reason(facts));
    return willStart() ? QStringLiteral("will start")
                       : QStringLiteral("will not start (%1)").arg(reason(facts));
}

// Each block maps to one sentence, filled from the facts or from the verdict's own detail,
// unsafePath, unsafeFor or volumeProblem. The final return is reached only for a value outside the
// enumeration, since every enumerator has a case.
QString StartVerdict::reason(const MachineBootFacts& facts) const {
    // The window shows these; bramblet-cli installs no translator, so it prints the English.
    switch (block) {
    case StartBlock::None:
        return {};
    case StartBlock::NotInstalled:
        return localized("the boot service is not installed");
    case StartBlock::NotEnabled:
        return localized("the boot service is installed but not enabled");
    case StartBlock::BootFilesWritable:
        // Both values come from the setup; willStart copies them into the verdict.
        return localized("%1, which the boot runs as root, is writable by %2")
            .arg(unsafePath, unsafeFor);
    case StartBlock::ConfigMissing:
        return localized("the boot service is installed, but its configuration file is missing");
    case StartBlock::ConfigRefused:
        return localized("VirtualBox refuses the installed configuration file");
    case StartBlock::VirtualBoxUnreadable:
        return localized("VirtualBox could not be read for %1").arg(facts.user);
    case StartBlock::MachineInaccessible:
        return localized("the machine is inaccessible to VirtualBox, and VBoxAutostart then "
                         "starts none of %1's machines")
            .arg(facts.user);
    case StartBlock::OtherInaccessible:
        return localized("another machine of %1 is inaccessible to VirtualBox, and VBoxAutostart "
                         "then starts none of %1's machines")
            .arg(facts.user);
    case StartBlock::UserDenied:
        return localized("user %1 is denied by their entry").arg(facts.user);
    case StartBlock::UserDeniedByDefault:
        return localized("user %1 has no entry and the default policy is deny").arg(facts.user);
    case StartBlock::UserNameUnwritable:
        return localized("user %1 is allowed, but VirtualBox cannot read that name in "
                         "the configuration file, so the default policy (deny) applies")
            .arg(facts.user);
    case StartBlock::UserEntryRefused:
        return localized("VirtualBox refuses the entry of user %1 in the installed configuration "
                         "file: %2")
            .arg(facts.user, detail);
    case StartBlock::UserNameUnsafe:
        return localized("the boot service leaves user %1 out, as it cannot pass the name on "
                         "safely: %2")
            .arg(facts.user, detail);
    case StartBlock::VolumeUnwaitable:
        return localized("the boot service cannot wait for its volume %1: %2")
            .arg(facts.volume.value_or(QString()), volumeProblem);
    // With no volume found, the sentence says the settings file's volume is missing instead of
    // naming one.
    case StartBlock::VolumeNotListed:
        return facts.volume
                   ? localized("the boot service does not wait for its volume %1 to be mounted")
                         .arg(*facts.volume)
                   : localized("the volume holding its settings file is not found");
    }
    return {};
}

// Unlike reasons, hints are not passed through localized. The four setup blocks that an install
// addresses share one hint.
QString StartVerdict::hint(const MachineBootFacts& facts) const {
    switch (block) {
    case StartBlock::None:
        return {};
    case StartBlock::NotInstalled:
    case StartBlock::NotEnabled:
    case StartBlock::ConfigMissing:
    case StartBlock::ConfigRefused:
        return QStringLiteral("install ('bramblet-cli install')");
    case StartBlock::BootFilesWritable:
        return QStringLiteral("make %1 root's and writable by root alone (chown root, chmod "
                              "go-w), then check what it holds")
            .arg(unsafePath);
    case StartBlock::VirtualBoxUnreadable:
        return QStringLiteral("check that VirtualBox runs for %1").arg(facts.user);
    case StartBlock::MachineInaccessible:
        return QStringLiteral("make its settings file readable (mount its volume), or remove the "
                              "machine from VirtualBox");
    case StartBlock::OtherInaccessible:
        return QStringLiteral("make %1's inaccessible machine readable (mount its volume), or "
                              "remove it from VirtualBox")
            .arg(facts.user);
    case StartBlock::UserDenied:
    case StartBlock::UserDeniedByDefault:
        // The name fills both places, giving for example 'bramblet-cli policy user u allow' for
        // user u.
        return QStringLiteral("allow %1 ('bramblet-cli policy user %1 allow') and install again")
            .arg(facts.user);
    case StartBlock::UserNameUnwritable:
        return QStringLiteral("set the default policy to allow, or rename the user");
    case StartBlock::UserEntryRefused:
        return QStringLiteral("install again, so the file holds the entry Bramblet writes");
    case StartBlock::UserNameUnsafe:
        return QStringLiteral("rename the user (only letters, digits, '_', '.' and '-' not first)");
    case StartBlock::VolumeUnwaitable:
        return QStringLiteral("mount the volume at a plain path, or move the machine to a volume "
                              "the boot service can wait for");
    case StartBlock::VolumeNotListed:
        return QStringLiteral("install again, so the volume list includes it");
    }
    return {};
}
