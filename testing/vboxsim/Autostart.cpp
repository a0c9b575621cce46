// SPDX-License-Identifier: GPL-3.0-or-later

#include "Autostart.h"

#include "AutostartCfg.h"
#include "AutostartLog.h"
#include "AutostartRun.h"
#include "MachineStore.h"
#include "Output.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <optional>

namespace {

// RTEXITCODE_*.
constexpr int Success = 0;
// Failure is what every refusal through refuse returns, and also what an unreadable or unparsable
// config returns; Syntax is returned only when parseOptions rejects the command line.
constexpr int Failure = 1;
constexpr int Syntax = 2;

// parseOptions fills this in; runAutostart then requires start and stop to differ and config to be
// present before it reads any file. verbosity counts each -v seen, so "-v -v" gives 2.
struct Options {
    bool start = false;
    bool stop = false;
    bool quiet = false;
    bool help = false;
    int verbosity = 0;
    std::optional<QString> config;
};

// This goes to standard error, while the header goes through printOut; runAutostart prints both
// for --help and before each usage refusal.
void showHelp() {
    fputs("Usage: VBoxAutostart [-v|--verbose] [-h|-?|--help]\n"
          "           [-V|--version]\n"
          "           [-F|--logfile=<file>] [-R|--logrotate=<num>]\n"
          "           [-S|--logsize=<bytes>] [-I|--loginterval=<seconds>]\n"
          "           [-c|--config=<config file>]\n",
          stderr);
}

void showHeader() {
    printOut(QStringLiteral("Oracle VM VirtualBox Autostart Service Version 7.0.14_vboxsim - "
                            "r161095\nCopyright (C) 2005-2024 Oracle and/or its affiliates\n\n"));
}

// RTGetOpt's reading of VBoxAutostart's options; nothing (with RTGetOptPrintError's
// message printed) on one it does not know. --version is not among them.
std::optional<Options> parseOptions(const QStringList& arguments) {
    // An option that takes a value reads it either after '=' in the same argument or from the next
    // argument.
    struct Known {
        const char* name;
        char letter;
        bool takesValue;
    };
    // The '-?' alias is matched below as known[1], so --help must stay at index 1.
    static const Known known[] = {
        {"--background", 'b', false}, {"--help", 'h', false},     {"--verbose", 'v', false},
        {"--start", 's', false},      {"--stop", 'd', false},     {"--config", 'c', true},
        {"--logfile", 'F', true},     {"--logrotate", 'R', true}, {"--logsize", 'S', true},
        {"--loginterval", 'I', true}, {"--quiet", 'Q', false},
    };
    Options options;
    // Example: ["--config=/x", "-s"] sets config to "/x" from the inline value and then sets
    // start; ["--config"] alone fails with the missing-value message.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        std::optional<QString> inlineValue;
        // Only long options are split at '='; "-c=/x" stays whole, matches no entry and is
        // reported as unknown.
        if (arg.startsWith(QStringLiteral("--")) && arg.contains(QLatin1Char('='))) {
            inlineValue = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
            arg = arg.left(arg.indexOf(QLatin1Char('=')));
        }
        const Known* option = nullptr;
        // The loop does not stop at a match, but every name and letter in the table is distinct,
        // so at most one candidate matches.
        for (const Known& candidate : known)
            if (arg == QLatin1String(candidate.name) ||
                arg == QStringLiteral("-") + QLatin1Char(candidate.letter))
                option = &candidate;
        if (!option && arg == QLatin1String("-?"))
            option = &known[1];
        if (!option) {
            // An argument without a leading '-' is a stray parameter; the unknown-option message
            // quotes the argument as given, including any '=value'.
            printError(arg.startsWith(QLatin1Char('-'))
                           ? QStringLiteral("Unknown option: '%1'").arg(arguments.at(i))
                           : QStringLiteral("Invalid parameter: %1").arg(arg));
            return std::nullopt;
        }
        QString value;
        if (option->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (++i < arguments.size()) {
                value = arguments.at(i);
            } else {
                printError(QStringLiteral("The value is missing for option '%1'").arg(arg));
                return std::nullopt;
            }
        }
        switch (option->letter) {
        // Help returns at once, so arguments after it, even unknown ones, are never checked.
        case 'h':
            options.help = true;
            return options;
        case 'v':
            ++options.verbosity;
            break;
        case 'Q':
            options.quiet = true;
            break;
        case 'c':
            options.config = value;
            break;
        case 's':
            options.start = true;
            break;
        case 'd':
            options.stop = true;
            break;
        default:
            break; // background and logging: the sandbox needs neither
        }
    }
    return options;
}

// RTMsgErrorExit(RTEXITCODE_FAILURE, ...).
int refuse(const QString& message) {
    // Always yields Failure, so callers can return its result directly.
    printError(message);
    return Failure;
}

// The policy checks of VBoxAutostart-posix.cpp's main, in its order. Nothing
// when the run may go on; else the exit status, with VirtualBox's message.
std::optional<int> checkPolicy(const CfgNode& root, const CfgNode* user) {
    // Deny is the default when the file has no default_policy; a user block's own allow then
    // overrides it in either direction.
    bool allow = false;
    if (const CfgNode* policy = root.find(QStringLiteral("default_policy"))) {
        if (policy->value != QLatin1String("allow") && policy->value != QLatin1String("deny"))
            return refuse(QStringLiteral("'default_policy' must be either 'allow' or 'deny'"));
        allow = policy->value == QLatin1String("allow");
    }
    // A missing user entry falls back to the default policy, but an entry that is a plain pair
    // rather than a block is refused.
    if (user && user->isBlock()) {
        if (const CfgNode* own = user->find(QStringLiteral("allow"))) {
            if (own->value != QLatin1String("true") && own->value != QLatin1String("false"))
                return refuse(QStringLiteral("'allow' must be either 'true' or 'false'"));
            allow = own->value == QLatin1String("true");
        }
        // VBOX_USER_HOME moves VirtualBox's settings folder, here the state folder.
        const CfgNode* home = user->find(QStringLiteral("VBOX_USER_HOME"));
        // Only a pair counts, since a VBOX_USER_HOME block has no value. The variable is set in
        // this process even when the allow check below then refuses.
        if (home && home->value)
            qputenv("VBOXSIM_HOME", home->value->toLocal8Bit());
    } else if (user) {
        return refuse(QStringLiteral("Invalid config, user is not a compound node"));
    }
    if (!allow)
        return refuse(QStringLiteral("User is not allowed to autostart VMs"));
    return std::nullopt;
}

} // namespace

// The checks run in a fixed order: options, help, the start/stop and config checks (each showing
// usage), the file, the user and the policy. Only after all of them is the log opened and the work
// dispatched.
int runAutostart(const QStringList& arguments) {
    setToolName(QStringLiteral("VBoxAutostart"));
    const auto options = parseOptions(arguments);
    if (!options)
        return Syntax;
    if (options->help) {
        showHeader();
        showHelp();
        return Success;
    }
    // Having both set or neither set is an error; options->start picks which message, so "--start
    // --stop" gets the mutually-exclusive one.
    if (options->start == options->stop) {
        showHeader();
        showHelp();
        return refuse(options->start ? QStringLiteral("--start or --stop are mutually exclusive")
                                     : QStringLiteral("Either --start or --stop must be present"));
    }
    if (!options->config) {
        showHeader();
        showHelp();
        return refuse(QStringLiteral("--config <config file> is missing"));
    }
    AutostartLog::setVerbosity(options->verbosity);
    // --quiet only drops the header here; the usage errors above print it regardless.
    if (!options->quiet)
        showHeader();

    // A file that cannot be opened or parsed fails the run; the reason goes to
    // the release log, which is not open yet, so nothing is printed.
    QFile file(*options->config);
    if (!file.open(QIODevice::ReadOnly))
        return Failure;
    QString parseError;
    // At most 16 MiB is read, so a longer file is parsed truncated. The parse error text is not
    // used.
    const auto root = parseAutostartCfg(file.read(16 * 1024 * 1024), parseError);
    if (!root)
        return Failure;
    const QString user = MachineStore::userName();
    if (user.isEmpty())
        return refuse(QStringLiteral("Failed to query username of the process"));
    // The user's entry is the top-level key equal to the user name; it is null when absent, and
    // checkPolicy accepts that.
    const CfgNode* block = root->find(user);
    if (const auto refused = checkPolicy(*root, block))
        return *refused;

    // Without VirtualBox's settings folder the user never used it: nothing to do.
    if (!QDir(MachineStore::stateFolder()).exists())
        return Success;
    // The log is opened only after every early exit, so the failures above never reach it.
    AutostartLog::open();
    AutostartLog::verbose(QStringLiteral("Setting up ...\n"));
    // block can be null here when the user has no entry and the default allows it; --stop needs no
    // block.
    const int status = options->start ? autostartStartMain(block) : autostartStopMain();
    AutostartLog::verbose(QStringLiteral("Shutting down ...\n"));
    return status;
}
