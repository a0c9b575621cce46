// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/StopBudget.h"

#include <algorithm>

namespace StopBudget {

// The type is lower-cased first, so "SaveState" gives 60 s and "PowerOff" gives 10 s. "disabled"
// costs nothing, and any other text, empty included, counts as 120 s of ACPI.
int allowance(const QString& stopType) {
    const QString type = stopType.toLower();
    if (type == QLatin1String("disabled"))
        return 0;
    if (type == QLatin1String("savestate"))
        return SAVE_SECONDS;
    if (type == QLatin1String("poweroff"))
        return POWEROFF_SECONDS;
    return ACPI_SECONDS;
}

// For example, users with [acpi, savestate] and [poweroff] sum to 180 and 10. The slowest is 180,
// after is 105, and wanted and timeout are both 285, which fits. Thirteen ACPI machines sum to
// 1560, so stopWait is capped at 1395, timeout is 1500 and wanted is 1665, which does not fit.
Budget of(const QList<QStringList>& stopTypesPerUser) {
    int slowest = MINIMUM_USER_SECONDS;
    for (const QStringList& types : stopTypesPerUser) {
        int seconds = 0;
        for (const QString& type : types)
            seconds += allowance(type);
        slowest = std::max(slowest, seconds);
    }
    constexpr int after = FALLBACK_SAVE_SECONDS + FALLBACK_POWEROFF_SECONDS + MARGIN_SECONDS;
    Budget budget;
    budget.wanted = slowest + after;
    budget.stopWait = std::min(slowest, SERVICE_LIMIT_SECONDS - after);
    budget.timeout = budget.stopWait + after;
    return budget;
}

// With the thirteen-machine example, this quotes 1665 s wanted, 1500 s timeout and a 1395 s wait.
QString warning(const Budget& budget) {
    if (budget.fits())
        return {};
    return QStringLiteral("stopping the machines one after another by their stop types may take "
                          "%1 s, more than the %2 s a shutdown leaves the boot service: a guest "
                          "still shutting down after %3 s is saved, then powered off")
        .arg(budget.wanted)
        .arg(budget.timeout)
        .arg(budget.stopWait);
}

} // namespace StopBudget
