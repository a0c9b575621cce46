// SPDX-License-Identifier: GPL-3.0-or-later

// Usage errors and help.

#include "CliFixture.h"

#include "support/AppInfo.h"

// Each of the three spellings of help must behave the same way: exit 0, the usage text on standard
// output, and nothing on standard error.
TEST_F(CliTest, HelpGoesToStandardOutput) {
    for (const QStringList& args :
         {QStringList{"--help"}, QStringList{"-h"}, QStringList{"help"}}) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(run.out.startsWith("Usage: bramblet-cli")) << run.out.toStdString();
        // These are substrings, so "vms USER" and "policy user USER" also check that each
        // command's operands are named, and the three global options must be listed too.
        for (const char* command :
             {"users", "vms USER", "set USER VM", "policy user USER", "config", "status", "install",
              "uninstall", "--root", "--settings", "--json"})
            EXPECT_TRUE(run.out.contains(command)) << command;
        EXPECT_TRUE(run.err.isEmpty());
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndAHint) {
    struct Case {
        QStringList args;
        QString message;
    };
    // Every case here is a usage error, so all of them share the checks in the loop below; none of
    // them reaches a machine or the policy.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"users", "--verbose"}, "unknown option '--verbose'"},
        {{"vms", "alice", "--delay", "5"}, "option '--delay' does not apply to 'vms'"},
        {{"users", "--yes"}, "option '--yes' does not apply to 'users'"},
        {{"set", "alice", "Web", "--delay"}, "option '--delay' needs a value"},
        {{"users", "--json=yes"}, "option '--json' takes no value"},
        {{"users", "extra"}, "'users' takes no operands"},
        {{"vms"}, "'vms' needs one USER"},
        {{"uninstall", "now"}, "'uninstall' takes no operands"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.code, 2) << what;
        EXPECT_TRUE(run.out.isEmpty()) << what;
        // The message comes first, right after the program's prefix, and a pointer to --help must
        // follow it.
        EXPECT_TRUE(run.err.startsWith("bramblet-cli: " + c.message))
            << what << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("--help")) << what;
        // Exactly one newline means the message and the hint share a single line.
        EXPECT_EQ(run.err.count('\n'), 1) << what;
    }
}

// The version is the build's, the one the window's About pane shows, and the
// licence follows it.
TEST_F(CliTest, VersionNamesTheProgramItsVersionAndLicence) {
    ASSERT_FALSE(appVersionName().isEmpty());
    // "vms --version" has no USER, yet it still prints the version with code 0, so --version is
    // handled before the operand checks that make a bare "vms" a usage error.
    for (const QStringList& args : {QStringList{"--version"}, QStringList{"vms", "--version"}}) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.code, 0);
        // The whole of standard output is compared, so nothing may come after the licence notice.
        EXPECT_EQ(run.out, "bramblet-cli " + appVersionName() + "\n" + appLicenceNotice());
        EXPECT_TRUE(run.out.contains("GPL-3.0-or-later")) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty());
    }
    // A value attached to --version is a usage error (code 2), as it is for --json=yes.
    const CliRun wrong = cli({"--version=2"});
    EXPECT_EQ(wrong.code, 2);
}
