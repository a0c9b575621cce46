#include "autostart/BootDoctor.h"

#include "autostart/BootPolicy.h"
#include "host/HostProfile.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "vbox/AutostartSurvey.h"
#include "vbox/VBoxManage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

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

// VirtualBox's tool and its autostart service beside it; false when missing.
bool checkVirtualBox(QList<DoctorFinding>& findings) {
    const QString tool = VBoxManage::toolPath();
    if (!QFileInfo(tool).isExecutable()) {
        findings << problem(QStringLiteral("virtualbox"),
                            QStringLiteral("VirtualBox is not installed (no %1)").arg(tool),
                            QStringLiteral("install VirtualBox"));
        return false;
    }
    const QString version = syscmd(shellQuoted(tool) + QStringLiteral(" --version")).trimmed();
    findings << ok(QStringLiteral("virtualbox"),
                   QStringLiteral("VirtualBox %1 found at %2")
                       .arg(version.isEmpty() ? QStringLiteral("(version unknown)") : version,
                            QFileInfo(tool).path()));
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

// The installed pieces; true when every one is there.
bool checkService(const AutostartConfig& config, QList<DoctorFinding>& findings, bool anyToStart) {
    QStringList missing;
    QStringList present;
    for (const QString& path : config.installedPaths())
        (AutostartConfig::entryExists(path) ? present : missing) << path;
    const QString topic = QStringLiteral("service");
    if (missing.isEmpty()) {
        findings << ok(
            topic,
            QStringLiteral("the boot service is installed (%1 files present)").arg(present.size()));
    } else if (present.isEmpty()) {
        if (anyToStart)
            findings << problem(topic, QStringLiteral("the boot service is not installed"),
                                QStringLiteral("install ('bramblet-cli install')"));
        else
            findings << ok(topic, QStringLiteral("the boot service is not installed, and no "
                                                 "machine is set to start at boot"));
    } else {
        findings << problem(topic,
                            QStringLiteral("the boot service is incomplete; missing: %1")
                                .arg(missing.join(QStringLiteral(", "))),
                            installHint);
    }
    // Anything else in the program's support folder was not put there by an install.
    const QString support = SystemPaths::resolve(config.m_application_support);
    const QStringList ours{config.m_launch_vms, QStringLiteral("runasuser"), config.m_launch_sh};
    QStringList extra;
    for (const QString& name : QDir(support).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                       QDir::Hidden | QDir::System))
        if (!ours.contains(name))
            extra << support + QLatin1Char('/') + name;
    if (!extra.isEmpty())
        findings << note(topic,
                         QStringLiteral("not installed by Bramblet: %1").arg(extra.join(", ")),
                         QStringLiteral("remove what is not needed"));
    return missing.isEmpty();
}

QSet<QString> installedVolumes(const AutostartConfig& config) {
    QFile file(SystemPaths::resolve(config.m_application_support + QLatin1Char('/') +
                                    config.m_launch_vms));
    QSet<QString> volumes;
    if (!file.open(QIODevice::ReadOnly))
        return volumes;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.isEmpty())
            volumes.insert(line);
    return volumes;
}

// The policy the next boot reads; checked against the stored one.
std::optional<BootPolicy> checkConfig(const AutostartConfig& config,
                                      QList<DoctorFinding>& findings) {
    const QString path = SystemPaths::resolve(config.configFile());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // reported with the service's missing pieces
    QString error;
    const auto installed = BootPolicy::fromFile(file.readAll(), error);
    if (!installed) {
        findings << problem(QStringLiteral("config"),
                            QStringLiteral("VirtualBox refuses %1 (%2): no machine of any user "
                                           "will start")
                                .arg(path, error),
                            installHint);
        return std::nullopt;
    }
    findings << ok(QStringLiteral("config"),
                   QStringLiteral("%1 parses as VirtualBox reads it").arg(path));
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
    for (auto it = stored.unwritableUsers.cbegin(); it != stored.unwritableUsers.cend(); ++it)
        findings << note(QStringLiteral("policy"),
                         QStringLiteral("the entry of user %1 cannot be written to the "
                                        "configuration file (VirtualBox reads only ASCII letters, "
                                        "digits, '_' and '.'); the default policy applies to them")
                             .arg(it.key()));
    return installed;
}

} // namespace

bool DoctorReport::hasProblems() const {
    for (const DoctorFinding& finding : findings)
        if (finding.level == DoctorFinding::Problem)
            return true;
    for (const MachineOutlook& machine : machines)
        if (!machine.atNextBoot.willStart())
            return true;
    return false;
}

DoctorReport examineBoot(const AutostartConfig& config, const QStringList& users) {
    DoctorReport report;
    if (!checkVirtualBox(report.findings))
        return report;

    const QList<UserSurvey> surveys = surveyAutostart(users);
    bool anyToStart = false;
    QSet<QString> wouldInstall; // the volumes an install now would list
    for (const UserSurvey& survey : surveys)
        for (const SurveyedMachine& machine : survey.machines)
            if (machine.setToStart) {
                anyToStart = true;
                if (machine.facts.volume)
                    wouldInstall.insert(*machine.facts.volume);
            }

    const bool complete = checkService(config, report.findings, anyToStart);
    BootSetup next{complete, checkConfig(config, report.findings), installedVolumes(config)};
    const BootSetup reinstalled = BootSetup::fromStored(config, wouldInstall);

    for (const UserSurvey& survey : surveys) {
        if (!survey.readError.isEmpty())
            report.findings << problem(
                QStringLiteral("user"),
                QStringLiteral("the machines of %1 could not be read: %2")
                    .arg(survey.user, survey.readError),
                QStringLiteral("check that VirtualBox runs for %1").arg(survey.user));
        for (const SurveyedMachine& machine : survey.machines) {
            if (!machine.setToStart)
                continue;
            MachineBootFacts facts = machine.facts;
            facts.readError = survey.readError;
            report.machines << MachineOutlook{facts, machine.uuid, willStart(next, facts),
                                              willStart(reinstalled, facts)};
        }
    }
    return report;
}
