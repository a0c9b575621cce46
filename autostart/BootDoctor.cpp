// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/BootDoctor.h"

#include "autostart/AutostartSurvey.h"
#include "autostart/BootFilesCheck.h"
#include "autostart/BootPolicy.h"
#include "autostart/StartDelay.h"
#include "autostart/StopBudget.h"
#include "host/HostProfile.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "vbox/VBoxManage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// Findings are made by these three: an Ok carries no hint, a Note may carry one, and a Problem
// always does.
DoctorFinding ok(const QString& topic, const QString& text) {
    return {DoctorFinding::Ok, topic, text, {}};
}
DoctorFinding note(const QString& topic, const QString& text, const QString& hint = {}) {
    return {DoctorFinding::Note, topic, text, hint};
}
DoctorFinding problem(const QString& topic, const QString& text, const QString& hint) {
    return {DoctorFinding::Problem, topic, text, hint};
}

const QString installHint = QStringLiteral("install again ('bramblet-cli install')");

// VirtualBox's version, from a program never run as root: as the account
// running the check, or, for root, as the first of the users who is not root.
QString versionOf(const QStringList& users) {
    // readers holds at most one name. Run without root, it is the login name. Run as root, it is
    // the first listed user who is neither named root nor has uid 0, so VBoxManage is never run as
    // root.
    QStringList readers;
    if (geteuid() != 0) {
        readers << loginName();
    } else {
        for (const QString& user : users) {
            const passwd* entry = getpwnam(user.toLocal8Bit().constData());
            // A user missing from the password database passes as long as the name is not root.
            if (user != QLatin1String("root") && !(entry && entry->pw_uid == 0)) {
                readers << user;
                break;
            }
        }
    }
    for (const QString& reader : std::as_const(readers)) {
        const ToolOutcome run = VBoxManage(reader).read({QStringLiteral("--version")});
        // An empty result means no user could be found or the run failed; the caller then shows
        // "(version unknown)".
        if (run.succeeded())
            return run.output.trimmed();
    }
    return {};
}

// VirtualBox's tool and its autostart service beside it; false when missing,
// or when the files that choose them are not root's alone (then nothing of
// VirtualBox is run).
bool checkVirtualBox(QList<DoctorFinding>& findings, const QStringList& users) {
    // This is checked before anything of VirtualBox runs. Returning false makes examineBoot stop
    // with this finding alone.
    if (const QString distrust = Host::current().trustProblem(); !distrust.isEmpty()) {
        findings << problem(QStringLiteral("virtualbox"),
                            QStringLiteral("VirtualBox's files are not used: %1: whoever can "
                                           "change it chooses what runs as root and as the users")
                                .arg(distrust),
                            QStringLiteral("make it root's and writable by root alone (chown "
                                           "root, chmod go-w), or remove it, then check what it "
                                           "holds"));
        return false;
    }
    const QString tool = VBoxManage::toolPath();
    if (!QFileInfo(tool).isExecutable()) {
        findings << problem(QStringLiteral("virtualbox"),
                            QStringLiteral("VirtualBox is not installed (no %1)").arg(tool),
                            QStringLiteral("install VirtualBox"));
        return false;
    }
    // An unknown version does not fail the check; the tool being executable is enough.
    const QString version = versionOf(users);
    findings << ok(QStringLiteral("virtualbox"),
                   QStringLiteral("VirtualBox %1 found at %2")
                       .arg(version.isEmpty() ? QStringLiteral("(version unknown)") : version,
                            QFileInfo(tool).path()));
    // A missing VBoxAutostart is a problem, but true is still returned, so the service, the
    // configuration and the machines are still examined.
    const QString autostart = SystemPaths::resolve(Host::current().vboxAutostartPath());
    if (QFileInfo(autostart).isExecutable())
        findings << ok(QStringLiteral("autostart-tool"),
                       QStringLiteral("VBoxAutostart is present at %1").arg(autostart));
    else
        findings << problem(QStringLiteral("autostart-tool"),
                            QStringLiteral("VBoxAutostart is missing (no %1): the boot service "
                                           "can start no machine")
                                .arg(autostart),
                            QStringLiteral("install VirtualBox again, complete"));
    return true;
}

// What the installed pieces say about the service at the next boot.
struct ServiceCheck {
    bool complete = false;      // every piece that marks it installed is there
    bool enabled = false;       // the service manager will run it at boot (or cannot tell)
    bool configMissing = false; // installed, without the configuration file
};

// The host's installed pieces, whether the service manager will run them, and
// anything in the service's own folders that no install put there.
// `anyToStart`: whether a machine is set to start at boot; nothing when the
// users, and so their machines, are not known.
ServiceCheck checkService(const HostProfile& host, const QString& configFile,
                          QList<DoctorFinding>& findings, std::optional<bool> anyToStart) {
    // Only File pieces are counted; the other kinds only add their paths to piecePaths, for
    // spotting extras below. For example, with the marker file present and only the configuration
    // file missing, anyMark is true and anyMarkMissing false, so the service counts as complete
    // and configMissing is set.
    const QList<InstalledPiece> pieces = host.installedPieces();
    QStringList missing;
    qsizetype filesPresent = 0;
    bool anyMark = false;        // a piece that marks an install is there
    bool anyMarkMissing = false; // one is not
    QStringList piecePaths;
    for (const InstalledPiece& piece : pieces) {
        const QString path = SystemPaths::resolve(piece.path);
        piecePaths << path;
        if (piece.kind != InstalledPiece::Kind::File)
            continue;
        const bool exists = AutostartConfig::entryExists(path);
        filesPresent += exists ? 1 : 0;
        // A file that marks no install (the configuration file, which may be
        // the administrator's own) is still one the installed service needs.
        if (!exists)
            missing << path;
        if (piece.marksInstalled)
            anyMark = anyMark || exists;
        // Any file the boot runs (a package's program too), the configuration
        // aside: it is checked on its own below.
        if (piece.marksInstalled || path != configFile)
            anyMarkMissing = anyMarkMissing || !exists;
    }
    const QString topic = QStringLiteral("service");
    const QString service = host.serviceName();
    ServiceCheck check;
    check.complete = !anyMarkMissing;
    // When no marker file is there, the verdict depends on the machines: with users unknown it is
    // a note, with a machine set to start a problem, and with none set to start it is ok.
    if (!anyMark) {
        const QString hint = QStringLiteral("install ('bramblet-cli install')");
        if (!anyToStart)
            findings << note(topic, QStringLiteral("the boot service is not installed"), hint);
        else if (*anyToStart)
            findings << problem(topic, QStringLiteral("the boot service is not installed"), hint);
        else
            findings << ok(topic, QStringLiteral("the boot service is not installed, and no "
                                                 "machine is set to start at boot"));
    } else {
        for (const QString& path : std::as_const(missing))
            findings << problem(
                topic, QStringLiteral("the boot service is installed, but %1 is missing").arg(path),
                installHint);
        // Set only when installed, since the missing list is reported only then.
        check.configMissing = missing.contains(configFile);
        for (const QString& piece : host.stalePieces())
            findings << problem(topic,
                                QStringLiteral("the boot service is installed, but %1").arg(piece),
                                installHint);
    }
    if (check.complete) {
        const std::optional<bool> enabled = host.serviceEnabled();
        // Only a service manager that says "not enabled" is believed; all well
        // is said only of a service with every file in place.
        check.enabled = enabled.value_or(true);
        // A host with no enabled state gets ok only with no file missing. An unknown answer gets a
        // note. An explicit "not enabled" is a problem, because the service will not run at boot.
        if (!host.hasEnabledState()) {
            if (missing.isEmpty())
                findings << ok(topic, QStringLiteral("the boot service (%1) is installed (%2 "
                                                     "files present)")
                                          .arg(service)
                                          .arg(filesPresent));
        } else if (!enabled) {
            findings << note(topic,
                             QStringLiteral("the boot service (%1) is installed; whether it is "
                                            "enabled cannot be told")
                                 .arg(service),
                             QStringLiteral("check that the service manager runs"));
        } else if (*enabled) {
            if (missing.isEmpty())
                findings << ok(topic, QStringLiteral("the boot service (%1) is installed and "
                                                     "enabled (%2 files present)")
                                          .arg(service)
                                          .arg(filesPresent));
        } else {
            findings << problem(topic,
                                QStringLiteral("the boot service (%1) is installed but not "
                                               "enabled: it will not run at boot")
                                    .arg(service),
                                installHint);
        }
    }
    // Anything else in the service's own folders was not put there by an install.
    QStringList extra;
    // Only pieces flagged ownFolder are scanned, including hidden and system entries. Any entry
    // whose full path is not one of the resolved piece paths is counted as extra; a leftover file
    // beside the installed ones, for example, would be listed.
    for (const InstalledPiece& piece : pieces) {
        if (!piece.ownFolder)
            continue;
        const QString folder = SystemPaths::resolve(piece.path);
        for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                          QDir::Hidden | QDir::System)) {
            const QString path = folder + QLatin1Char('/') + name;
            if (!piecePaths.contains(path))
                extra << path;
        }
    }
    // Reported whether or not this service is complete, since both could be enabled.
    if (const QString other = host.conflictingService(); !other.isEmpty())
        findings << problem(topic,
                            QStringLiteral("VirtualBox's own autostart service %1 is enabled too; "
                                           "the boot service conflicts with it, so systemd starts "
                                           "only one of the two at boot")
                                .arg(other),
                            QStringLiteral("systemctl disable %1").arg(other));
    // What the service does about the volumes it lists.
    if (check.complete) {
        // Sorted so the text is the same from run to run; only said of a complete service.
        QStringList volumes = host.installedVolumes().values();
        volumes.sort();
        if (!volumes.isEmpty())
            findings << ok(topic, QStringLiteral("at boot the service waits for the volumes %1 to "
                                                 "be mounted; one that fails to mount keeps only "
                                                 "the machines on it from starting")
                                      .arg(volumes.join(QStringLiteral(", "))));
    }
    if (!extra.isEmpty())
        findings << note(topic,
                         QStringLiteral("not installed by Bramblet: %1").arg(extra.join(", ")),
                         QStringLiteral("remove what is not needed"));
    return check;
}

// What VBoxAutostart reads past, and the entries it refuses: a refused entry of
// a user of this host keeps that user's machines from starting; one of no user
// here is never read.
void checkEntries(const BootPolicy& installed, const QStringList& users,
                  QList<DoctorFinding>& findings) {
    // A refused entry counts as a problem only for a name in `users`. The others are added to what
    // VirtualBox reads past, and all of these go into one note.
    QStringList ignored = installed.ignored;
    for (auto it = installed.refusedEntries.cbegin(); it != installed.refusedEntries.cend(); ++it) {
        if (users.contains(it.key()))
            findings << problem(QStringLiteral("config"),
                                QStringLiteral("VirtualBox refuses the entry of user %1 (%2): none "
                                               "of %1's machines will start; other users are not "
                                               "affected")
                                    .arg(it.key(), it.value()),
                                installHint);
        else
            ignored << QStringLiteral("the entry '%1', as no user of this host has that name")
                           .arg(it.key());
    }
    if (!ignored.isEmpty())
        findings << note(
            QStringLiteral("config"),
            QStringLiteral("VirtualBox ignores %1").arg(ignored.join(QStringLiteral("; "))),
            QStringLiteral("install again to replace the file with one Bramblet "
                           "writes"));
}

// The policy the next boot reads; checked against the stored one.
std::optional<BootPolicy> checkConfig(const AutostartConfig& config, const QStringList& users,
                                      QList<DoctorFinding>& findings) {
    // Nothing is returned when the file is missing, unreadable or refused. The caller uses that in
    // place of a policy for the next boot.
    const QString path = SystemPaths::resolve(config.configFile());
    const TrustedFile::Read text = config.installedConfigText();
    if (text.missing)
        return std::nullopt; // reported with the service's missing pieces (when installed)
    if (!text.ok()) {
        findings << problem(QStringLiteral("config"),
                            text.error + QStringLiteral(": VirtualBox cannot read it at boot, so "
                                                        "no machine of any user will start"),
                            QStringLiteral("remove it, then install again ('bramblet-cli "
                                           "install')"));
        return std::nullopt;
    }
    QString error;
    const auto installed = BootPolicy::fromFile(text.data, error);
    if (!installed) {
        findings << problem(QStringLiteral("config"),
                            QStringLiteral("VirtualBox refuses %1 (%2): no machine of any user "
                                           "will start, and at boot it says nothing about why")
                                .arg(path, error),
                            installHint);
        return std::nullopt;
    }
    findings << ok(QStringLiteral("config"),
                   QStringLiteral("%1 parses as VirtualBox reads it").arg(path));
    checkEntries(*installed, users, findings);
    // The stored policy is compared with the file the boot reads; any difference means the
    // administrator's changes take effect only after an install.
    const BootPolicy stored = BootPolicy::fromStored(config);
    if (installed->sameDecisions(stored))
        findings << ok(QStringLiteral("policy"),
                       QStringLiteral("the installed configuration says the same as the stored "
                                      "policy"));
    else
        findings << problem(QStringLiteral("policy"),
                            QStringLiteral("the policy changed since the last install; install "
                                           "again"),
                            QStringLiteral("bramblet-cli install"));
    // One note for each user whose name VirtualBox cannot read in the file, found while building
    // the stored policy.
    for (auto it = stored.unwritableUsers.cbegin(); it != stored.unwritableUsers.cend(); ++it)
        findings << note(QStringLiteral("policy"),
                         QStringLiteral("the entry of user %1 cannot be written to the "
                                        "configuration file (VirtualBox reads only ASCII letters, "
                                        "digits, '_' and '.'); the default policy applies to them")
                             .arg(it.key()));
    return installed;
}

// What the boot runs as root that others can change: then the boot runs
// whatever they put there, not the service installed.
void markUnsafeBootFiles(const HostProfile& host, BootSetup& next, BootSetup& reinstalled,
                         QList<DoctorFinding>& findings) {
    // The next boot is always marked. The setup after an install is marked only when an install
    // would not reset the path, as for a folder above the pieces.
    const auto unsafe = unsafeBootFile(host);
    if (!unsafe)
        return;
    next.unsafePath = unsafe->path;
    next.unsafeFor = unsafe->who;
    // An install sets its own pieces again, never a folder above them.
    if (!unsafe->installResets) {
        reinstalled.unsafePath = unsafe->path;
        reinstalled.unsafeFor = unsafe->who;
    }
    findings << problem(QStringLiteral("service"),
                        QStringLiteral("%1, which the boot runs as root, is writable by %2: "
                                       "whatever is put there runs as root at the next boot")
                            .arg(unsafe->path, unsafe->who),
                        QStringLiteral("make it root's and writable by root alone (chown root, "
                                       "chmod go-w), then check what it holds"));
}

} // namespace

// Notes never count. A users error, any Problem finding, or any surveyed machine that will not
// start at the next boot does.
bool DoctorReport::hasProblems() const {
    if (!usersError.isEmpty())
        return true;
    for (const DoctorFinding& finding : findings)
        if (finding.level == DoctorFinding::Problem)
            return true;
    for (const MachineOutlook& machine : machines)
        if (!machine.atNextBoot.willStart())
            return true;
    return false;
}

DoctorReport examineBoot(const AutostartConfig& config, const QStringList& users,
                         const QString& usersError) {
    DoctorReport report;
    report.usersError = usersError;
    // When VirtualBox is untrusted or missing, the report holds only that finding and usersError;
    // no machine is surveyed.
    if (!checkVirtualBox(report.findings, users))
        return report;
    if (config.m_policy_refused)
        report.findings << problem(QStringLiteral("policy"),
                                   *config.m_policy_refused +
                                       QStringLiteral(": the stored policy is not used"),
                                   QStringLiteral("mend it as bramblet-policy(5) describes"));
    if (!usersError.isEmpty())
        report.findings << problem(QStringLiteral("user"),
                                   usersError + QStringLiteral(": which machines the next boot "
                                                               "starts cannot be told"),
                                   QStringLiteral("make the users script list this host's users "
                                                  "('bramblet-cli users' shows what it says)"));

    const QList<UserSurvey> surveys = surveyAutostart(users);
    // Only machines set to start count. Each one adds an empty stop type to its user's list and
    // its volume, when known, to the volumes an install would list.
    bool anyToStart = false;
    QSet<QString> wouldInstall;   // the volumes an install now would list
    QList<QStringList> stopTypes; // of each user's machines; VirtualBox reports none
    for (const UserSurvey& survey : surveys) {
        QStringList types;
        for (const SurveyedMachine& machine : survey.machines)
            if (machine.setToStart) {
                anyToStart = true;
                types << QString();
                if (machine.facts.volume)
                    wouldInstall.insert(*machine.facts.volume);
            }
        stopTypes << types;
    }

    const HostProfile& host = Host::current();
    const QString configFile = SystemPaths::resolve(config.configFile());
    // With the users unknown, the service check gets nothing instead of anyToStart, so a missing
    // service is only a note.
    const ServiceCheck service =
        checkService(host, configFile, report.findings,
                     usersError.isEmpty() ? std::optional<bool>(anyToStart) : std::nullopt);
    // The shutdown warning is given only on hosts whose service manager has an enabled state.
    if (const QString warning = StopBudget::warning(StopBudget::of(stopTypes));
        !warning.isEmpty() && host.hasEnabledState())
        report.findings << note(QStringLiteral("service"),
                                QStringLiteral("at shutdown, ") + warning,
                                QStringLiteral("give fewer machines of one user the ACPI stop "
                                               "type, or spread them over users"));
    // next is the setup the boot will meet now: the pieces, the parsed configuration (nothing when
    // missing or bad), the installed volumes and the enabled state. reinstalled is what an install
    // from the stored policy would put in place.
    BootSetup next{service.complete, checkConfig(config, users, report.findings),
                   host.installedVolumes(), service.enabled};
    next.configMissing = service.configMissing;
    BootSetup reinstalled = BootSetup::fromStored(config, wouldInstall);
    // Boot files are checked for others' write access only when the service is complete.
    if (service.complete)
        markUnsafeBootFiles(host, next, reinstalled, report.findings);

    for (const UserSurvey& survey : surveys) {
        // Any inaccessible machine of a user is passed to willStart for every machine of that same
        // user.
        bool anyInaccessible = false;
        for (const SurveyedMachine& machine : survey.machines)
            anyInaccessible = anyInaccessible || !machine.facts.accessible;
        const QString hint = QStringLiteral("check that VirtualBox runs for %1").arg(survey.user);
        // A user whose machines could not be listed is a problem on its own, alongside any
        // machines that were listed.
        if (!survey.readError.isEmpty())
            report.findings << problem(QStringLiteral("user"), survey.readError, hint);
        for (const SurveyedMachine& machine : survey.machines) {
            if (!machine.facts.readError.isEmpty()) {
                // The message names the machine; a shared name needs its UUID too.
                QString text = machine.facts.readError;
                // The UUID is added only when another machine of the user shares the name and a
                // UUID is known.
                if (machine.nameShared && !machine.uuid.isEmpty())
                    text += QStringLiteral(" (UUID %1)").arg(machine.uuid);
                report.findings << problem(QStringLiteral("user"), text, hint);
            }
            // A machine not set to start gets no delay warning and no outlook in the report.
            if (!machine.setToStart)
                continue;
            if (const QString warning = StartDelay::warning(machine.delay); !warning.isEmpty())
                report.findings << note(
                    QStringLiteral("machine"),
                    QStringLiteral("%1 (%2): %3").arg(machine.name, survey.user, warning),
                    QStringLiteral("set a shorter delay ('bramblet-cli set %1 MACHINE --delay N')")
                        .arg(survey.user));
            // Each outlook pairs the verdict for the next boot as installed with the verdict after
            // an install from the stored policy.
            report.machines << MachineOutlook{
                machine.facts, machine.uuid, machine.nameShared,
                willStart(next, machine.facts, anyInaccessible),
                willStart(reinstalled, machine.facts, anyInaccessible)};
        }
    }
    return report;
}
