// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/InstallController.h"

#include "autostart/InstallOutlook.h"
#include "host/HostProfile.h"
#include "installers/ServiceInstaller.h"
#include "privileged/StepReport.h"
#include "support/AppInfo.h"
#include "support/Defaults.h"
#include "support/Text.h"
#include "ui/InstallState.h"
#include "ui/WindowModel.h"
#include "vbox/ParallelReader.h"

namespace {

const QString START_VMS_KEY = QStringLiteral("start_vms");

// A machine and its owner, "alice — Web Server"; a line break or a
// bidirectional control in either shows as an escape, so no name forges a line.
QString ownedName(const QString& owner, const QString& name) {
    return localized("%1 — %2").arg(Text::visible(owner), Text::visible(name));
}

QStringList ownedNames(const QStringList& owners, const QStringList& names) {
    QStringList lines;
    lines.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        lines << ownedName(owners.value(i), names.at(i));
    return lines;
}

QStringList visibleAll(const QStringList& texts) {
    QStringList shown;
    shown.reserve(texts.size());
    for (const QString& text : texts)
        shown << Text::visible(text);
    return shown;
}

} // namespace

InstallController::InstallController(WindowModel& model, std::function<void()> refresh)
    : m_model(model), m_refresh(std::move(refresh)) {}

InstallController::~InstallController() {
    // A gathering still running ends soon and reports to nobody.
    if (m_gathering) {
        m_gathering->setProgress(nullptr);
        m_gathering->cancel();
    }
}

void InstallController::prepareControls() {
    m_model.m_outlets.m_start_vms->setBoolValue(Defaults::loadBool(START_VMS_KEY, false));
    showInstalled(); // from the first frame, not the first refresh
}

void InstallController::showInstalled() {
    const BrambletWindowOutlets& outlets = m_model.m_outlets;
    const InstallState state = installState(m_model.m_autostart_config);
    outlets.m_uninstall->setEnabled(state != InstallState::NotInstalled);
    if (outlets.m_install_state)
        outlets.m_install_state->setStringValue(installStateText(state));
}

void InstallController::installConfig() {
    confirmInstall();
}

void InstallController::uninstallConfig() {
    Alert* alert = m_model.m_outlets.m_window->makeAlert();
    alert->addButtonWithTitle(localized("Uninstall"));
    alert->addButtonWithTitle(localized("Cancel"));
    alert->setMessageText(localized("Uninstall the boot service?"));
    alert->setInformativeText(localized("VirtualBox will no longer start virtual machines when "
                                        "this computer starts."));
    alert->beginSheetModal([this](int response) {
        if (response != AlertFirstButtonReturn)
            return;
        changeService(nullptr);
    });
}

void InstallController::startVMSChanged() {
    Defaults::saveBool(START_VMS_KEY, m_model.m_outlets.m_start_vms->boolValue());
}

void InstallController::confirmInstall() {
    if (m_gathering) // already gathering
        return;
    auto reader = std::make_shared<ParallelReader>();
    m_gathering = reader;
    reader->setProgress([this](const ReadProgress& progress) {
        QMetaObject::invokeMethod(
            m_model.context(), [this, progress] { gatheringProgress(progress); },
            Qt::QueuedConnection);
    });
    m_model.m_outlets.m_progress->begin(localized("Reading the users' machines…"), [reader] {
        reader->cancel(); // the gathering ends soon and shows no sheet
    });
    const QStringList users = m_model.m_outlets.m_users->itemTitles();
    m_model.read<AutostartGathering>([reader, users] { return VMTables::gather(users, *reader); },
                                     [this, reader](AutostartGathering gathered) {
                                         reader->setProgress(nullptr);
                                         m_gathering.reset();
                                         m_model.m_outlets.m_progress->end();
                                         if (!gathered.cancelled)
                                             showInstallSheet(gathered);
                                     });
}

void InstallController::gatheringProgress(const ReadProgress& progress) {
    if (!m_gathering)
        return;
    m_model.m_outlets.m_progress->update(localized("Reading machines of %1… %2 of %3")
                                             .arg(Text::visible(progress.user))
                                             .arg(progress.done)
                                             .arg(progress.total),
                                         progress.done, progress.total);
}

void InstallController::showInstallSheet(const AutostartGathering& gathered) {
    Alert* alert = m_model.m_outlets.m_window->makeAlert();
    // A machine that could not be read may be one set to start: nothing is
    // installed or removed on the strength of such a gathering.
    if (!gathered.complete()) {
        m_model.showFailure(
            localized("VirtualBox could not be read for every user; nothing was changed."),
            gathered.failures.join(QLatin1Char('\n')));
        m_refresh();
        return;
    }
    const AutostartConfig& config = m_model.m_autostart_config;
    if (gathered.anyToStart()) {
        alert->addButtonWithTitle(localized("Install"));
        const InstallOutlook outlook = InstallOutlook::of(config, gathered);
        alert->setMessageText(outlook.starting.isEmpty() ? outlook.nothingToStart()
                                                         : localized("VMs to be started at boot"));
        // Another service starting the same machines is worth a sentence before installing.
        const QString note = Host::current().sideBySideNote();
        alert->setInformativeText(note.isEmpty() ? QString()
                                                 : localized(note.toUtf8().constData()));
        // Lists that may be long go into the sheet's scrolling area. The first
        // holds only what the boot service will start; the others are named with why.
        QStringList owners;
        QStringList names;
        for (const MachineBootFacts& machine : outlook.starting) {
            owners << machine.user;
            names << machine.machine;
        }
        alert->addAccessoryList(QString(), ownedNames(owners, names));
        const QStringList unreadable = config.unreadableUserNames();
        if (!unreadable.isEmpty())
            alert->addAccessoryList(localized("VirtualBox cannot read these user names in its "
                                              "autostart configuration; the default policy "
                                              "applies to them:"),
                                    visibleAll(unreadable));
        if (!outlook.heldBack.isEmpty()) {
            QStringList lines;
            for (const HeldBack& machine : outlook.heldBack)
                lines << ownedName(machine.facts.user, machine.facts.machine) +
                             QStringLiteral(": ") +
                             Text::visible(machine.verdict.reason(machine.facts));
            alert->addWrappedAccessoryList(
                localized("These VMs are set to start, but will not start at boot:"), lines);
        }
        if (!gathered.unbound.isEmpty()) {
            QStringList lines;
            for (const MachineBootFacts& machine : gathered.unbound)
                lines << ownedName(machine.user, machine.machine);
            alert->addAccessoryList(localized("These VMs are left out and not read: their names "
                                              "cannot be told apart from the other lines of "
                                              "VirtualBox's list:"),
                                    lines);
        }
        alert->layout();
    } else {
        alert->addButtonWithTitle(localized("Uninstall"));
        alert->setMessageText(localized("No VMs to be started at boot"));
        alert->setInformativeText(localized("Startup scripts will be uninstalled."));
    }
    alert->addButtonWithTitle(localized("Cancel"));
    // Nothing to start: removing the service must be a deliberate choice.
    if (!gathered.anyToStart())
        alert->setDefaultButton(AlertSecondButtonReturn);
    alert->beginSheetModal(
        [this, gathered](int response) { installCompleted(response, gathered); });
    m_refresh();
}

void InstallController::installCompleted(int response, const AutostartGathering& gathered) {
    if (response != AlertFirstButtonReturn)
        return;
    changeService(&gathered);
}

void InstallController::changeService(const AutostartGathering* gathered) {
    AutostartConfig& config = m_model.m_autostart_config;
    const StepReport steps;
    if (gathered && gathered->anyToStart())
        BootService::install(config, gathered->volumes, m_model.m_outlets.m_start_vms->boolValue(),
                             int(gathered->names.size()));
    else
        BootService::uninstall();
    reportSteps(steps);
    m_refresh();
}

void InstallController::reportSteps(const StepReport& steps) {
    if (!steps.succeeded())
        m_model.showFailure(localized("Some steps failed; the boot service may be incomplete."),
                            steps.text());
}
