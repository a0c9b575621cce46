// SPDX-License-Identifier: GPL-3.0-or-later

#include "installers/SystemdUnit.h"

#include <algorithm>

namespace {

// Plain means non-empty and made only of ASCII letters, digits and the characters in "/._+:,@-".
// An empty value is never plain, so it is still written as a quoted word rather than disappearing
// from the line.
bool isPlain(const QString& value) {
    if (value.isEmpty())
        return false;
    return std::all_of(value.cbegin(), value.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
               QStringLiteral("/._+:,@-").contains(c);
    });
}

} // namespace

namespace SystemdUnit {

// With no stop types given, it stands in one user with machineCount stop types left empty. For
// example, machineCount 3 gives {{"", "", ""}}, and 0 or less gives one user with no machines.
StopBudget::Budget stopBudget(const SystemdUnitInput& input) {
    if (!input.stopTypesPerUser.isEmpty())
        return StopBudget::of(input.stopTypesPerUser);
    QStringList unknown;
    for (int i = 0; i < input.machineCount; ++i)
        unknown << QString();
    return StopBudget::of({unknown});
}

// A value is only quoted when it holds something outside the plain set. For example, "/opt/my vm"
// becomes "\"/opt/my vm\"", "50%" becomes "\"50%%\"", and a tab inside becomes \x09. Non-ASCII
// letters pass through unescaped but still force the quotes.
QString execWord(const QString& value) {
    if (isPlain(value))
        return value;
    QString word = QStringLiteral("\"");
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            word += QLatin1Char('\\') + QString(c);
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            word += QString(c) + QString(c);
        else if (u < 0x20 || u == 0x7f)
            word += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            word += c;
    }
    return word + QLatin1Char('"');
}

QString render(const SystemdUnitInput& input) {
    // The words run in this order: the start script, the action, VBoxAutostart, the configuration
    // file, then VBoxManage only when its path is known. The action is a fixed word and is not
    // escaped.
    const auto exec = [&](const QString& action) {
        QStringList words{execWord(input.startScript), action, execWord(input.vboxAutostart),
                          execWord(input.configFile)};
        if (!input.vboxManage.isEmpty())
            words << execWord(input.vboxManage);
        return words.join(QLatin1Char(' '));
    };
    // The budget is worked out once, so the stop wait in the environment and TimeoutStopSec come
    // from the same figures.
    const StopBudget::Budget budget = stopBudget(input);
    QString text = QStringLiteral(
        "# Written by Bramblet (bramblet-cli install), which replaces this file at each\n"
        "# install and removes it at uninstall: this host's own values for the unit\n"
        "# bramblet-cli ships, which starts the VirtualBox machines set to start at boot\n"
        "# and shuts them down cleanly (their autostop type) when the host goes down.\n"
        "[Unit]\n");
    // Waited for, not required: a volume that fails to mount keeps only its own
    // machines from starting (VirtualBox finds them inaccessible).
    // A mount point that cannot be named (mountUnitProblem) is told at install.
    for (const QString& volume : input.volumes) {
        // An empty unit name means the mount point cannot be named, and that volume then adds no
        // Wants= or After= line.
        const QString unit = mountUnit(volume);
        if (!unit.isEmpty())
            text += QStringLiteral("Wants=%1\nAfter=%1\n").arg(unit);
    }
    text += QStringLiteral("\n[Service]\n");
    // Only the stop wait depends on the machines. The save and power-off waits are the fixed
    // fallback figures.
    text += QStringLiteral("Environment=BRAMBLET_STOP_WAIT=%1 "
                           "BRAMBLET_SAVE_WAIT=%2 BRAMBLET_POWEROFF_WAIT=%3\n")
                .arg(budget.stopWait)
                .arg(StopBudget::FALLBACK_SAVE_SECONDS)
                .arg(StopBudget::FALLBACK_POWEROFF_SECONDS);
    // The packaged lines are replaced, not added to: with this host's
    // VirtualBox and configuration.
    text += QStringLiteral("ExecStart=\nExecStart=") + exec(QStringLiteral("start")) +
            QLatin1Char('\n');
    // As with ExecStart, the empty ExecStop= resets the list systemd built from the packaged unit,
    // so only the line after it runs.
    text +=
        QStringLiteral("ExecStop=\nExecStop=") + exec(QStringLiteral("stop")) + QLatin1Char('\n');
    text += QStringLiteral("# Every user's stop at once, each as long as its machines' stop types\n"
                           "# ask, then a save and a power-off of what still runs.\n");
    // A warning exists only when the budget had to be cut, and it is kept as a comment line in the
    // file.
    if (const QString warning = StopBudget::warning(budget); !warning.isEmpty())
        text += QStringLiteral("# Cut short: ") + warning + QLatin1Char('\n');
    // The unit's stop limit is the budget's total timeout, not the stop wait alone.
    text += QStringLiteral("TimeoutStopSec=%1\n").arg(budget.timeout);
    return text;
}

} // namespace SystemdUnit
