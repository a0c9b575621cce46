// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DetailNotes.h"

#include "autostart/AutostartConfig.h"
#include "autostart/BootPolicy.h"
#include "autostart/StartDelay.h"
#include "support/AppInfo.h"
#include "support/Text.h"

#include <QtGlobal>

namespace DetailNotes {

// Turns a machine's VirtualBox state and its autostart settings into the text the details pane
// shows. The four functions share no state and can be called in any order: stateTitle maps a state
// word through a fixed table, warnings asks the stored boot policy whether the owner may
// autostart, delayNotes reports a delay the field cannot show plus StartDelay's own warning, and
// lockedReason explains why the edit controls are greyed. Sentences borrowed from elsewhere are
// capitalised and given a closing period here.
QString stateTitle(const QString& state) {
    // The states VBoxManage showvminfo --machinereadable writes as VMState.
    struct Title {
        const char* state;
        const char* title;
    };
    static const Title titles[] = {
        {"poweroff", QT_TRANSLATE_NOOP("Bramblet", "Powered off")},
        {"saved", QT_TRANSLATE_NOOP("Bramblet", "Saved")},
        {"aborted", QT_TRANSLATE_NOOP("Bramblet", "Aborted")},
        {"aborted-saved", QT_TRANSLATE_NOOP("Bramblet", "Aborted (saved)")},
        {"teleported", QT_TRANSLATE_NOOP("Bramblet", "Teleported")},
        {"running", QT_TRANSLATE_NOOP("Bramblet", "Running")},
        {"paused", QT_TRANSLATE_NOOP("Bramblet", "Paused")},
        {"gurumeditation", QT_TRANSLATE_NOOP("Bramblet", "Guru Meditation")},
        {"starting", QT_TRANSLATE_NOOP("Bramblet", "Starting")},
        {"stopping", QT_TRANSLATE_NOOP("Bramblet", "Stopping")},
        {"saving", QT_TRANSLATE_NOOP("Bramblet", "Saving state")},
        {"restoring", QT_TRANSLATE_NOOP("Bramblet", "Restoring state")},
        {"teleporting", QT_TRANSLATE_NOOP("Bramblet", "Teleporting")},
        {"livesnapshotting", QT_TRANSLATE_NOOP("Bramblet", "Taking a live snapshot")},
        {"settingup", QT_TRANSLATE_NOOP("Bramblet", "Setting up")},
    };
    // A linear scan with an exact, case-sensitive match; QT_TRANSLATE_NOOP only marks the titles,
    // and localized translates the one found.
    for (const Title& title : titles)
        if (state == QLatin1String(title.state))
            return localized(title.title);
    // A state missing from the table is returned untranslated, exactly as given.
    return state;
}

QStringList warnings(const AutostartConfig& config, const QString& user, bool startsAtBoot) {
    QStringList found;
    if (!startsAtBoot)
        return found;
    // As VirtualBox will decide at boot: a name it cannot read falls under the default.
    const BootPolicy policy = BootPolicy::fromStored(config);
    // A user absent from the policy's map gets defaultAllow. For example, with the default set to
    // allow and the user unlisted, no warning is given; if the user is listed as refused, the
    // warning is given.
    if (!policy.users.value(user, policy.defaultAllow))
        found << localized("The autostart policy refuses %1: this machine will not start at "
                           "boot. Allow %1 above, or allow by default.")
                     .arg(Text::visible(user));
    return found;
}

QStringList delayNotes(qint64 delay, qint64 shownMax, bool startsAtBoot) {
    QStringList found;
    // For example, a delay of 900 with shownMax 600 gives "Its start delay is 900 s; the field
    // goes up to 600 s…".
    if (delay > shownMax)
        found << localized("Its start delay is %1 s; the field goes up to %2 s. Saving keeps "
                           "%1 s unless you change the field.")
                     .arg(delay)
                     .arg(shownMax);
    // The words bramblet-cli warns with, as a sentence of their own.
    if (QString warning = startsAtBoot ? StartDelay::warning(delay) : QString();
        !warning.isEmpty()) {
        // The warning is non-empty here, so index 0 exists.
        warning[0] = warning[0].toUpper();
        found << warning + QLatin1Char('.');
    }
    return found;
}

QString lockedReason(const QString& state) {
    // Only these two states allow edits; the empty reason leaves the controls enabled.
    if (state == QLatin1String("poweroff") || state == QLatin1String("aborted"))
        return {};
    if (state == QLatin1String("saved") || state == QLatin1String("aborted-saved"))
        return localized("Discard the saved state, or start and shut down the machine, to change "
                         "these");
    // Every other state, including ones this program does not know, gets the stop hint.
    return localized("Stop the machine to change these");
}

} // namespace DetailNotes
