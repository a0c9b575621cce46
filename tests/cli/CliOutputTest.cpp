// SPDX-License-Identifier: GPL-3.0-or-later
// What bramblet-cli writes: a write that fails is a failure, a reader that went
// away is not; -q keeps a changing command's report back; a setter tells only
// what it set; apply's reader refuses what JSON readers let by, and never spins.

#include "CliFixture.h"

#include "cli/DocumentReader.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs bramblet-cli with its standard output on `fd` (dup'ed in the child).
CliRun runWithOutput(const QStringList& arguments, int fd) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("COLUMNS"), QStringLiteral("1000"));
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([fd] { dup2(fd, STDOUT_FILENO); });
    process.start(QStringLiteral(BRAMBLET_CLI), arguments);
    process.closeWriteChannel();
    CliRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// A backup written to a full disk never reads as made: /dev/full fails every
// write with ENOSPC, as a full file system does.
TEST_F(CliTest, AWriteThatFailsIsAFailure) {
    machine("alice", "Web", true, 5);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const QStringList& args :
         {QStringList{"export"}, QStringList{"--help"}, QStringList{"users"},
          QStringList{"--version"}, QStringList{"vms", "alice", "--json"},
          QStringList{"policy", "default", "allow"}}) {
        const CliRun run = runWithOutput(args, full);
        EXPECT_EQ(run.code, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("cannot write to standard output: No space left on device"))
            << args.join(' ').toStdString() << ": " << run.err.toStdString();
    }
    close(full);
    // A command that failed keeps its own status, and says both.
    const int again = open("/dev/full", O_WRONLY | O_CLOEXEC);
    const CliRun usage = runWithOutput({"vms"}, again);
    close(again);
    EXPECT_EQ(usage.code, 2);
}

// A reader that went away (`bramblet-cli export | head -1`) is no failure:
// nothing is said, and the command runs to its end with its own status.
TEST_F(CliTest, AReaderThatLeftIsNoFailure) {
    machine("alice", "Web", true, 5);
    for (const QStringList& args : {QStringList{"export"}, QStringList{"--help"},
                                    QStringList{"policy", "default", "allow"}}) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        close(ends[0]); // gone before the first write: EPIPE for certain
        const CliRun run = runWithOutput(args, ends[1]);
        close(ends[1]);
        EXPECT_EQ(run.code, 0) << args.join(' ').toStdString();
        EXPECT_EQ(run.err.toStdString(), "") << args.join(' ').toStdString();
    }
    EXPECT_EQ(cli({"policy", "--json"}).json()["default_policy"], "allow");
}

// -q: a changing command says nothing on success; what was asked for
// (a listing), warnings and errors are still told.
TEST_F(CliTest, QuietKeepsReportsBackButNotAnswersOrErrors) {
    machine("alice", "Web");
    const QList<QStringList> changes{
        {"policy", "default", "allow", "-q"},
        {"--quiet", "policy", "user", "alice", "deny", "--json"},
        {"set", "alice", "Web", "--delay", "7", "-q"},
        {"uninstall", "--yes", "-q"},
    };
    for (const QStringList& args : changes) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.code, 0) << args.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(run.out.toStdString(), "") << args.join(' ').toStdString();
    }
    EXPECT_TRUE(cli({"vms", "alice", "-q"}).out.contains("Web"));
    const CliRun refused = cli({"set", "alice", "Nope", "--delay", "1", "-q"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_FALSE(refused.err.isEmpty());
    // A warning that belongs to the report moves to standard error.
    machine("alice", "Long", true, 4000);
    const CliRun warned = cli({"set", "alice", "Long", "--stop-type", "poweroff", "-q"});
    EXPECT_EQ(warned.code, 0) << warned.err.toStdString();
    EXPECT_TRUE(warned.out.isEmpty()) << warned.out.toStdString();
    EXPECT_TRUE(
        warned.err.contains("Warning: Long: its start delay of 4000 s is more than an hour"))
        << warned.err.toStdString();
}

// A setter tells what it set, not the whole policy, and whether it changed.
TEST_F(CliTest, PolicySettersTellOnlyWhatTheySet) {
    const CliRun first = cli({"policy", "default", "allow"});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_EQ(first.out.toStdString(), "default policy:  allow\n");
    EXPECT_EQ(cli({"policy", "default", "allow"}).out.toStdString(),
              "default policy:  allow  (unchanged)\n");
    const CliRun alice = cli({"policy", "user", "alice", "deny", "--startup-delay", "30"});
    EXPECT_EQ(alice.out.toStdString(), "alice:  deny  startup delay 30 s\n");
    EXPECT_FALSE(alice.out.contains("bob"));
    const QJsonObject json = cli({"policy", "user", "alice", "deny", "--json"}).json().object();
    EXPECT_EQ(json, (QJsonObject{{"user", "alice"},
                                 {"allowed", false},
                                 {"set", true},
                                 {"effective", "deny"},
                                 {"startup_delay", 30},
                                 {"changed", false}}));
}

// The usage rule: an option's value that cannot be taken is wrong usage (2).
TEST_F(CliTest, ARootThatIsNoFolderIsWrongUsage) {
    const CliRun missing = cli({"--root", sandbox.root() + "/nope", "users"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains("is not a folder")) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.contains("--help"));
    EXPECT_TRUE(missing.out.isEmpty());
}

// The document with a raw NUL in a string that once made apply spin: refused
// at once, with where it is.
TEST_F(CliTest, ApplyRefusesRawControlCharactersAtOnce) {
    const QString file = sandbox.root() + "/nul.json";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray("{\"machines\":[{\"owner\":\"\0x\",\"autostart\":true}]}", 46));
    out.close();
    QElapsedTimer took;
    took.start();
    const CliRun run = cli({"apply", file, "--check"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("a raw control character (\\x00) in a string at byte 23"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("nothing was changed"));
    EXPECT_LT(took.elapsed(), 30000);
}

TEST(DocumentReader, RefusesWhatJsonReadersLetByAndEndsOnAnyBytes) {
    const struct {
        QByteArray text;
        const char* error; // empty: read
    } cases[] = {
        {R"({"a": "b", "c": [1, {"d": null}]})", ""},
        {QByteArray("{\"a\":\"\0\"}", 9), "raw control character (\\x00) in a string at byte 6"},
        {"{\"a\":\"x\ty\"}", "raw control character (\\x09) in a string at byte 7"},
        {"{\"a\\n\":1}", ""}, // escaped, as JSON wants
        {"{\"k\":1,\"k\":2}", "key 'k' is given twice in the document"},
        {R"({"p":{"u":{"al\u0069ce":{},"alice":{}}}})", "key 'alice' is given twice in p.u"},
        {R"({"m":[{"x":1},{"x":1,"x":2}]})", "key 'x' is given twice in m[1]"},
        {"[1]", "not a JSON object (not an object"},
        {"{\"a\":", "not a JSON object ("},
        {"", "not a JSON object ("},
    };
    for (const auto& c : cases) {
        QString error;
        const auto document = DocumentReader::read(c.text, &error);
        if (*c.error == '\0') {
            EXPECT_TRUE(document.has_value())
                << c.text.toStdString() << ": " << error.toStdString();
        } else {
            EXPECT_FALSE(document.has_value()) << c.text.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(c.error)))
                << c.text.toStdString() << ": " << error.toStdString();
        }
    }
    // The strict walk alone, on bytes no JSON reader took first: it ends.
    for (const QByteArray& bytes :
         {QByteArray("{\"a\":[\"\0", 8), QByteArray("[[[[[[[[[[[[[[[["), QByteArray("{\"\\"),
          QByteArray(100000, '['), QByteArray("{\"a\" 1}"), QByteArray("{,}")})
        DocumentReader::strictnessError(bytes);
}
