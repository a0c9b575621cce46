#include "Autostart.h"

#include "AutostartCfg.h"
#include "MachineStore.h"
#include "Output.h"
#include "VmProcess.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int SyntaxError = 2;

struct Options {
    enum Action { None, Start, Stop } action = None;
    bool quiet = false;
    QString config;
};

int failure(const QString& message) {
    printError(message);
    return Failure;
}

std::optional<Options> parseOptions(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--background") || arg == QLatin1String("-b") ||
            arg == QLatin1String("--verbose") || arg == QLatin1String("-v"))
            continue;
        if (arg == QLatin1String("--quiet") || arg == QLatin1String("-Q")) {
            options.quiet = true;
        } else if (arg == QLatin1String("--start") || arg == QLatin1String("-s")) {
            options.action = Options::Start;
        } else if (arg == QLatin1String("--stop") || arg == QLatin1String("-d")) {
            options.action = Options::Stop;
        } else if (arg == QLatin1String("--config") || arg == QLatin1String("-c")) {
            if (++i >= arguments.size()) {
                printError(QStringLiteral("--config requires a file name"));
                return std::nullopt;
            }
            options.config = arguments.at(i);
        } else if (arg.startsWith(QStringLiteral("--config="))) {
            options.config = arg.mid(9);
        } else {
            printError(QStringLiteral("Unknown option: %1").arg(arg));
            return std::nullopt;
        }
    }
    if (options.action == Options::None || options.config.isEmpty()) {
        printError(QStringLiteral("Usage: VBoxAutostart [--background] [--quiet] --start|--stop "
                                  "--config FILE"));
        return std::nullopt;
    }
    return options;
}

// Sleeps the given seconds, compressed by $VBOXSIM_TIME_FACTOR.
void waitSeconds(quint64 seconds) {
    if (seconds == 0)
        return;
    bool ok = false;
    double factor = qEnvironmentVariable("VBOXSIM_TIME_FACTOR").toDouble(&ok);
    if (!ok || factor < 0)
        factor = 1.0;
    QThread::msleep(static_cast<unsigned long>(static_cast<double>(seconds) * 1000.0 * factor));
}

std::optional<quint32> unsignedNumber(const QString& text) {
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 10);
    if (!ok || text.isEmpty() || !text.at(0).isDigit())
        return std::nullopt;
    return value;
}

// What the configuration says for this user.
struct UserPolicy {
    bool allowed = false;
    quint32 startupDelay = 0;
};

std::optional<UserPolicy> policyFor(const CfgNode& root, const QString& user) {
    UserPolicy policy;
    if (const CfgNode* node = root.find(QStringLiteral("default_policy"))) {
        if (node->value == QLatin1String("allow"))
            policy.allowed = true;
        else if (node->value != QLatin1String("deny")) {
            printError(QStringLiteral("'default_policy' must be either 'allow' or 'deny'"));
            return std::nullopt;
        }
    }
    const CfgNode* block = root.find(user);
    if (!block)
        return policy;
    if (!block->isBlock()) {
        printError(QStringLiteral("The configuration of user '%1' must be a block").arg(user));
        return std::nullopt;
    }
    if (const CfgNode* allow = block->find(QStringLiteral("allow"))) {
        if (allow->value == QLatin1String("true"))
            policy.allowed = true;
        else if (allow->value == QLatin1String("false"))
            policy.allowed = false;
        else {
            printError(QStringLiteral("'allow' must be either 'true' or 'false'"));
            return std::nullopt;
        }
    }
    if (const CfgNode* delay = block->find(QStringLiteral("startup_delay"))) {
        const auto seconds = delay->value ? unsignedNumber(*delay->value) : std::nullopt;
        if (!seconds) {
            printError(QStringLiteral("'startup_delay' must be an unsigned number of seconds"));
            return std::nullopt;
        }
        policy.startupDelay = *seconds;
    }
    return policy;
}

void say(const Options& options, const QString& line) {
    if (!options.quiet)
        printOut(line + QLatin1Char('\n'));
}

// The user's machines to start: accessible, autostart on, by ascending delay.
QList<Machine> machinesToStart() {
    MachineStore store;
    if (!store.load())
        return {};
    QList<Machine> chosen;
    for (const Machine& machine : store.machines)
        if (machine.accessible && machine.autostartEnabled)
            chosen.append(machine);
    std::stable_sort(chosen.begin(), chosen.end(), [](const Machine& a, const Machine& b) {
        return a.autostartDelay < b.autostartDelay;
    });
    return chosen;
}

// Starts one machine headless; false (with VirtualBox's error) when it cannot.
bool launch(const QString& uuid) {
    MachineStore store;
    if (!store.loadForChange())
        return false;
    Machine* machine = store.find(uuid);
    if (!machine || !machine->accessible) {
        printError(QStringLiteral("Could not find a registered machine with UUID {%1}").arg(uuid));
        return false;
    }
    if (machine->isLocked()) {
        printError(QStringLiteral("The machine '%1' is already locked by a session (or being "
                                  "locked or unlocked)")
                       .arg(machine->name));
        return false;
    }
    return VmProcess::start(*machine) && store.save();
}

int startMachines(const Options& options, const UserPolicy& policy) {
    waitSeconds(policy.startupDelay);
    quint32 waited = 0;
    for (const Machine& machine : machinesToStart()) {
        // Each delay counts from here, not from the machine started before it.
        if (machine.autostartDelay > waited) {
            waitSeconds(machine.autostartDelay - waited);
            waited = machine.autostartDelay;
        }
        if (!launch(machine.uuid))
            return failure(QStringLiteral("Failed to start VM '%1'").arg(machine.name));
        say(options, QStringLiteral("VM '%1' has been successfully started.").arg(machine.name));
    }
    return Success;
}

int stopMachines(const Options& options) {
    MachineStore store;
    if (!store.loadForChange())
        return Failure;
    for (Machine& machine : store.machines) {
        if (!machine.accessible || !machine.isLocked())
            continue;
        const QString type = machine.autostopType.toLower();
        QString state;
        QString done;
        if (type == QLatin1String("savestate")) {
            state = QStringLiteral("saved");
            done = QStringLiteral("saved its state");
        } else if (type == QLatin1String("poweroff")) {
            state = QStringLiteral("poweroff");
            done = QStringLiteral("been powered off");
        } else if (type == QLatin1String("acpishutdown")) {
            state = QStringLiteral("poweroff");
            done = QStringLiteral("been shut down");
        } else {
            continue; // disabled: left running
        }
        VmProcess::end(machine);
        machine.state = state;
        machine.stateChangeTime = stateTimestampNow();
        say(options, QStringLiteral("VM '%1' has %2.").arg(machine.name, done));
    }
    return store.save() ? Success : Failure;
}

} // namespace

int runAutostart(const QStringList& arguments) {
    setToolName(QStringLiteral("VBoxAutostart"));
    const auto options = parseOptions(arguments);
    if (!options)
        return SyntaxError;
    QFile file(options->config);
    if (!file.open(QIODevice::ReadOnly))
        return failure(
            QStringLiteral("Failed to open the configuration file '%1'").arg(options->config));
    QString parseError;
    const auto root = parseAutostartCfg(file.readAll(), parseError);
    if (!root) {
        printError(parseError);
        return failure(
            QStringLiteral("Failed to parse the configuration file '%1'").arg(options->config));
    }
    const auto policy = policyFor(*root, MachineStore::userName());
    if (!policy)
        return Failure;
    if (!policy->allowed)
        return failure(QStringLiteral("User is not allowed to autostart VMs"));
    return options->action == Options::Start ? startMachines(*options, *policy)
                                             : stopMachines(*options);
}
