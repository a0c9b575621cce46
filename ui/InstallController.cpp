// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/InstallController.h"

#include "installers/InstallPlan.h"
#include "installers/ServiceInstaller.h"
#include "privileged/StepReport.h"
#include "support/AppInfo.h"
#include "support/Defaults.h"
#include "support/Text.h"
#include "ui/InstallState.h"
#include "ui/WindowModel.h"
#include "vbox/ParallelReader.h"
#include "vbox/UserList.h"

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

// The plan's words as a sentence of the window: "Nothing was changed, ...".
QString sentence(const QString& text) {
    QString shown = Text::visible(localized(text.toUtf8().constData()));
    if (!shown.isEmpty())
        shown[0] = shown[0].toUpper();
    return shown;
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
    // A removal is never what Return does: the command line's answer is No too.
    alert->setDefaultButton(AlertSecondButtonReturn);
    alert->setMessageText(localized("Uninstall the boot service?"));
    // The running machines are the administrator's: say what becomes of them.
    alert->setInformativeText(localized("VirtualBox will no longer start virtual machines when "
                                        "this computer starts. Machines running now go on running "
                                        "and are stopped by their stop types when this computer "
                                        "shuts down."));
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
    // Never on a list that could not be read: the users are read again below,
    // and the button waits for the window's own list.
    if (!m_model.m_users_known) {
        if (m_model.m_users_error.isEmpty())
            m_model.showStatus(localized("The users are being read; nothing was changed."));
        else
            m_model.showFailure(sentence(InstallPlanning::usersRefusal()),
                                Text::visible(m_model.m_users_error));
        return;
    }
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
    // The users as they are now, as `bramblet-cli install` reads them.
    m_model.read<InstallFacts>(
        [reader] {
            InstallFacts facts;
            const QStringList users = loadUserNames(&facts.usersError);
            if (facts.usersError.isEmpty())
                facts.gathering = VMTables::gather(users, *reader);
            return facts;
        },
        [this, reader](InstallFacts facts) {
            reader->setProgress(nullptr);
            m_gathering.reset();
            m_model.m_outlets.m_progress->end();
            if (facts.gathering.cancelled)
                return;
            showPlan(facts);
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

void InstallController::showPlan(const InstallFacts& facts) {
    const InstallPlan plan = InstallPlanning::decide(m_model.m_autostart_config, facts);
    switch (plan.action) {
    case InstallPlan::Install:
        showInstallSheet(plan);
        break;
    case InstallPlan::Uninstall:
        showUninstallSheet();
        break;
    case InstallPlan::Refuse:
        if (!plan.unreadUsers.isEmpty()) {
            showUnreadRefusal(facts, plan);
        } else {
            // A list that failed now is not the window's list any more: read again.
            if (!facts.usersError.isEmpty())
                m_model.m_users_known = false;
            m_model.showFailure(sentence(plan.refusal), visibleAll(plan.details).join('\n'));
            m_refresh();
        }
        break;
    }
}

void InstallController::showUnreadRefusal(const InstallFacts& facts, const InstallPlan& plan) {
    Alert* alert = m_model.m_outlets.m_window->makeAlert();
    alert->addButtonWithTitle(localized("Cancel"));
    alert->addButtonWithTitle(localized("Install Without Their Machines…"));
    alert->setMessageText(sentence(plan.refusal));
    alert->setInformativeText(localized("The machines of these users are not known. Going on "
                                        "without them installs for the other users; theirs "
                                        "are not listed or waited for."));
    alert->addAccessoryList(QString(), visibleAll(plan.unreadUsers));
    alert->addWrappedAccessoryList(localized("What VirtualBox said:"), visibleAll(plan.details));
    alert->layout();
    InstallFacts past = facts;
    past.skipUnreadable = plan.unreadUsers;
    alert->beginSheetModal([this, past](int response) {
        if (response == AlertSecondButtonReturn)
            showPlan(past);
    });
    m_refresh();
}

void InstallController::showInstallSheet(const InstallPlan& plan) {
    Alert* alert = m_model.m_outlets.m_window->makeAlert();
    alert->addButtonWithTitle(localized("Install"));
    alert->setMessageText(plan.starting.isEmpty() ? plan.nothingToStart
                                                  : localized("VMs to be started at boot"));
    // Another service starting the same machines, users gone past, volumes
    // that can't be waited for: worth a sentence each before installing.
    QStringList notes;
    for (const QString& note : plan.notes)
        notes << Text::visible(localized(note.toUtf8().constData()));
    alert->setInformativeText(notes.join(QLatin1Char('\n')));
    // Lists that may be long go into the sheet's scrolling area. The first
    // holds only what the boot service will start; the others are named with why.
    QStringList owners;
    QStringList names;
    for (const MachineBootFacts& machine : plan.starting) {
        owners << machine.user;
        names << machine.machine;
    }
    alert->addAccessoryList(QString(), ownedNames(owners, names));
    if (!plan.leftOut.isEmpty())
        alert->addAccessoryList(localized("VirtualBox cannot read these user names in its "
                                          "autostart configuration; the default policy "
                                          "applies to them:"),
                                visibleAll(plan.leftOut));
    if (!plan.heldBack.isEmpty()) {
        QStringList lines;
        for (const HeldBack& machine : plan.heldBack)
            lines << ownedName(machine.facts.user, machine.facts.machine) + QStringLiteral(": ") +
                         Text::visible(machine.verdict.reason(machine.facts));
        alert->addWrappedAccessoryList(
            localized("These VMs are set to start, but will not start at boot:"), lines);
    }
    if (!plan.unbound.isEmpty()) {
        QStringList lines;
        for (const MachineBootFacts& machine : plan.unbound)
            lines << ownedName(machine.user, machine.machine);
        alert->addAccessoryList(localized("These VMs are left out and not read: their names "
                                          "cannot be told apart from the other lines of "
                                          "VirtualBox's list:"),
                                lines);
    }
    alert->layout();
    alert->addButtonWithTitle(localized("Cancel"));
    // Nothing will start: an install that starts nothing is not what Return does.
    if (plan.starting.isEmpty())
        alert->setDefaultButton(AlertSecondButtonReturn);
    alert->beginSheetModal([this, plan](int response) {
        if (response == AlertFirstButtonReturn)
            changeService(&plan);
    });
    m_refresh();
}

void InstallController::showUninstallSheet() {
    Alert* alert = m_model.m_outlets.m_window->makeAlert();
    alert->addButtonWithTitle(localized("Uninstall"));
    alert->setMessageText(localized("No VMs to be started at boot"));
    alert->setInformativeText(localized("Startup scripts will be uninstalled."));
    alert->addButtonWithTitle(localized("Cancel"));
    // Nothing to start: removing the service must be a deliberate choice.
    alert->setDefaultButton(AlertSecondButtonReturn);
    alert->beginSheetModal([this](int response) {
        if (response == AlertFirstButtonReturn)
            changeService(nullptr);
    });
    m_refresh();
}

void InstallController::changeService(const InstallPlan* plan) {
    AutostartConfig& config = m_model.m_autostart_config;
    const StepReport steps;
    if (plan)
        BootService::installPlanned(config, *plan, m_model.m_outlets.m_start_vms->boolValue());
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
