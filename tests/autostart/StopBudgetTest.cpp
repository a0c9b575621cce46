// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/StopBudget.h"

#include <gtest/gtest.h>

namespace {

// users holds one list of stop types per user. stopWait and timeout are the uncapped expected
// values in seconds, and fits says whether the uncapped timeout stays within the limit.
struct BudgetCase {
    const char* what;
    QList<QStringList> users;
    int stopWait;
    int timeout;
    bool fits;
};

} // namespace

// Users stop side by side, a user's machines one after another; after that
// 105 s for the save, the power-off and the margin; never past 1500 s.
TEST(StopBudget, TheSlowestUserSetsTheWaitAndTheWholeStaysUnderTheShutdownLimit) {
    // Six empty types are six machines of unknown type, counted as ACPI. At 120 s each that gives
    // a 720 s wait and a 825 s timeout, the wait plus 105.
    const QStringList sixUnknown(6, QString());
    const BudgetCase cases[] = {
        {"no machine: VBoxSVC still starts for each user", {}, 30, 135, true},
        {"only disabled", {{"disabled", "Disabled"}}, 30, 135, true},
        {"six of unknown type count as ACPI", {sixUnknown}, 720, 825, true},
        {"side by side: the slowest user",
         {{"acpishutdown", "AcpiShutdown"}, {"savestate", "poweroff", "disabled"}},
         240,
         345,
         true},
        {"six users with two guests each take as long as one",
         QList<QStringList>(6, {"acpishutdown", "acpishutdown"}), 240, 345, true},
        {"at the limit",
         {QStringList(11, "acpishutdown") << "savestate"
                                          << "savestate"},
         1440,
         1545,
         false},
        {"far past the limit", {QStringList(40, "acpishutdown")}, 1395, 1500, false},
    };
    for (const BudgetCase& c : cases) {
        const StopBudget::Budget budget = StopBudget::of(c.users);
        // The expected values are capped at 1395 and 1500 seconds, and 1395 is 1500 − 105. Forty
        // ACPI machines need 4800 s, so the uncapped timeout is 4905 s, which the warning names.
        EXPECT_EQ(budget.stopWait, std::min(c.stopWait, 1395)) << c.what;
        EXPECT_EQ(budget.timeout, std::min(c.timeout, 1500)) << c.what;
        EXPECT_LE(budget.timeout, StopBudget::SHUTDOWN_LIMIT_SECONDS) << c.what;
        // "at the limit" needs 1545 s, past the 1500 s limit, so it does not fit even though its
        // capped values equal the limit. The warning is empty exactly when the budget fits.
        EXPECT_EQ(budget.fits(), c.fits) << c.what;
        EXPECT_EQ(StopBudget::warning(budget).isEmpty(), c.fits) << c.what;
    }
    EXPECT_TRUE(
        StopBudget::warning(StopBudget::of({QStringList(40, "acpishutdown")})).contains("4905 s"));
}
