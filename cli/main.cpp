// bramblet-cli: the window's operations for headless hosts and scripts.

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "host/HostProfile.h"
#include "support/AppInfo.h"
#include "support/SystemPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace CliOutput;

namespace {

struct Command {
    const char* name;
    int (*run)(const CliArguments&);
    QStringList options; // besides the ones every command takes
};

const QStringList kCommonOptions{QStringLiteral("json"), QStringLiteral("help"),
                                 QStringLiteral("root"), QStringLiteral("settings"),
                                 QStringLiteral("host")};

const QList<Command>& commands() {
    static const QList<Command> list{
        {"users", CliCommands::users, {}},
        {"vms", CliCommands::vms, {}},
        {"set",
         CliCommands::set,
         {QStringLiteral("autostart"), QStringLiteral("delay"), QStringLiteral("stop-type")}},
        {"policy", CliCommands::policy, {QStringLiteral("startup-delay")}},
        {"config", CliCommands::config, {}},
        {"status", CliCommands::status, {}},
        {"install",
         CliCommands::install,
         {QStringLiteral("start-vms"), QStringLiteral("no-start-vms"), QStringLiteral("yes")}},
        {"uninstall", CliCommands::uninstall, {}},
        {"doctor", CliCommands::doctor, {QStringLiteral("last-boot")}},
    };
    return list;
}

const char* const kUsage =
    R"(Usage: bramblet-cli [--host macos|linux] [--root DIR] [--settings FILE] [--json]
                   COMMAND [ARGS]

Makes VirtualBox machines start when the host boots, as the Bramblet window does.

Commands:
  users                        the machine's users
  vms USER                     USER's machines with UUID, autostart, delay, stop
                               type, state and settings file (shown without its
                               quotes); stop type - when VirtualBox does not say
  set USER VM [--autostart on|off] [--delay N] [--stop-type TYPE]
                               change a stopped machine's autostart settings;
                               N is 0 to 60 seconds; TYPE, how the host's
                               shutdown stops a machine that starts at boot:
                               disabled, savestate, poweroff or acpishutdown;
                               VM is the machine's name or its UUID (needed
                               when two share a name)
  policy                       the default policy and each user's permission
  policy default allow|deny    set the default policy
  policy user USER allow|deny|default [--startup-delay N|default]
                               set USER's permission; default: USER follows
                               the default policy
  policy user USER --startup-delay N|default
                               make VirtualBox's autostart service wait N seconds
                               (0 to 3600) before starting USER's machines, or
                               not wait (default)
  config                       the configuration file an install would write
  status                       the host profile, which installed files are
                               present and (Linux) whether the unit is enabled
  install [--start-vms|--no-start-vms] [--yes]
                               install the boot service for every machine set to
                               start at boot (or remove it when there is none)
  uninstall                    remove the boot service
  doctor [--last-boot]         check that every machine set to start at boot
                               will start, and say why one won't; --last-boot:
                               what started and what failed at the last boot

Options:
  --host macos|linux
                   the host's layout of VirtualBox and the boot service (as
                   BRAMBLET_HOST; default: the system this was built for)
  --root DIR       work beneath the sandbox root DIR (as BRAMBLET_ROOT)
  --settings FILE  keep the settings in FILE (as BRAMBLET_SETTINGS)
  --json           machine-readable output
  --start-vms      install: start the machines at once (default: the stored
                   setting the window's checkbox shows; --no-start-vms: don't)
  -y, --yes        install: go ahead without asking
  -h, --help       show this help
  --version        show the program's name and version

Exit status: 0 done, 1 failed or refused (doctor: something will keep a machine
from starting), 2 wrong usage.
)";

int usageError(const QString& message) {
    error(message + QStringLiteral(" (see 'bramblet-cli --help')"));
    return kExitUsage;
}

} // namespace

int main(int argc, char* argv[]) {
    claimStandardOutput();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bramblet-cli"));

    QString parseError;
    const auto args = parseArguments(QCoreApplication::arguments().mid(1), parseError);
    if (!args)
        return usageError(parseError);
    setJsonErrors(args->json);
    if (args->help) {
        print(QString::fromUtf8(kUsage));
        return kExitOk;
    }
    if (args->version) {
        // The one version the build gives the window's About pane too.
        print(QStringLiteral("bramblet-cli ") + appVersionName() + QLatin1Char('\n'));
        return kExitOk;
    }
    if (args->positional.isEmpty())
        return usageError(QStringLiteral("no command given"));

    const QString name = args->positional.first();
    const auto command =
        std::find_if(commands().cbegin(), commands().cend(),
                     [&](const Command& c) { return name == QLatin1String(c.name); });
    if (command == commands().cend())
        return usageError(QStringLiteral("unknown command '") + name + QLatin1Char('\''));
    for (const QString& option : args->optionsGiven)
        if (!kCommonOptions.contains(option) && !command->options.contains(option))
            return usageError(QStringLiteral("option '--") + option +
                              QStringLiteral("' does not apply to '") + name + QLatin1Char('\''));

    if (args->host) {
        if (!Host::select(*args->host))
            return usageError(QStringLiteral("unknown host '%1' (%2)")
                                  .arg(*args->host, Host::names().join(QStringLiteral(" or "))));
    } else if (const QString hostError = Host::environmentError(); !hostError.isEmpty()) {
        return usageError(hostError);
    }
    if (args->root) {
        if (args->root->isEmpty() || !QFileInfo(*args->root).isDir()) {
            error(QStringLiteral("sandbox root '") + *args->root +
                  QStringLiteral("' is not a folder"));
            return kExitFailed;
        }
        SystemPaths::setSandboxRoot(QDir(*args->root).absolutePath());
    }
    if (args->settings) {
        if (args->settings->isEmpty())
            return usageError(QStringLiteral("--settings needs a file name"));
        // Set in the environment so the settings store, and anything started from here, sees it.
        qputenv("BRAMBLET_SETTINGS", QFileInfo(*args->settings).absoluteFilePath().toLocal8Bit());
    }
    return command->run(*args);
}
