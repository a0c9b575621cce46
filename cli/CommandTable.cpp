// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/CommandTable.h"

// The handlers, each in its file under cli/commands/.
namespace CliCommands {
// Each handler gets the whole parsed line and returns the process's exit status.
int users(const CliArguments& args);
int vms(const CliArguments& args);
int set(const CliArguments& args);
int policy(const CliArguments& args);
int config(const CliArguments& args);
int status(const CliArguments& args);
int install(const CliArguments& args);
int uninstall(const CliArguments& args);
int doctor(const CliArguments& args);
int exportState(const CliArguments& args);
int apply(const CliArguments& args);
int help(const CliArguments& args);
int complete(const CliArguments& args);
} // namespace CliCommands

namespace {
// install and uninstall share this one help line. Because commandOptions keeps only the first
// "yes", the full help prints it once.
const char* const kYesHelp = "  -y, --yes        install, uninstall: go ahead without asking\n";
} // namespace

const QList<CliCommand>& cliCommands() {
    using namespace CliCommands;
    // A function-local static, built on the first call and kept for the program's life, so the
    // references returned here and the pointers from findCommand stay valid. Options with a null
    // help, such as no-start-vms or autostart, add nothing to the Options section; they are told
    // in the command's usage lines or in a sibling option's help. The last row sets hidden so
    // usageText leaves complete out.
    static const QList<CliCommand> table{
        {"users", users, {}, "  users                        the machine's users\n"},
        {"vms",
         vms,
         {},
         "  vms USER                     USER's machines with UUID, autostart, delay, stop\n"
         "                               type, state and settings file (shown without its\n"
         "                               quotes); stop type - when VirtualBox does not say\n"},
        {"set",
         set,
         {{"autostart", 0, true, nullptr},
          {"delay", 0, true, nullptr},
          {"stop-type", 0, true, nullptr}},
         "  set USER VM [--autostart on|off] [--delay N] [--stop-type TYPE]\n"
         "                               change a stopped machine's autostart settings;\n"
         "                               N is 0 to 60 seconds; TYPE, how the host's\n"
         "                               shutdown stops a machine that starts at boot:\n"
         "                               disabled, savestate, poweroff or acpishutdown;\n"
         "                               VM is the machine's name or its UUID (needed\n"
         "                               when two share a name)\n"},
        {"policy",
         policy,
         {{"startup-delay", 0, true, nullptr}},
         "  policy                       the default policy and each user's permission\n"
         "  policy default allow|deny    set the default policy\n"
         "  policy user USER allow|deny|default [--startup-delay N|default]\n"
         "                               set USER's permission; default: USER follows\n"
         "                               the default policy\n"
         "  policy user USER --startup-delay N|default\n"
         "                               make VirtualBox's autostart service wait N seconds\n"
         "                               (0 to 3600) before starting USER's machines, or\n"
         "                               not wait (default)\n"},
        {"config",
         config,
         {},
         "  config                       the configuration file an install would write\n"},
        {"status",
         status,
         {},
         "  status                       the host profile, which installed files are\n"
         "                               present and (Linux) whether the unit is enabled\n"},
        {"install",
         install,
         {{"start-vms", 0, false,
           "  --start-vms      install: start the machines at once (default: the stored\n"
           "                   setting the window's checkbox shows; --no-start-vms: don't)\n"},
          {"no-start-vms", 0, false, nullptr},
          {"skip-unreadable", 0, true,
           "  --skip-unreadable USER\n"
           "                   install: go on without USER's machines when VirtualBox\n"
           "                   cannot be read for USER (repeatable)\n"},
          {"yes", 'y', false, kYesHelp}},
         "  install [--start-vms|--no-start-vms] [--skip-unreadable USER]... [--yes]\n"
         "                               install the boot service for every machine set to\n"
         "                               start at boot (or remove it when there is none)\n"},
        {"uninstall",
         uninstall,
         {{"yes", 'y', false, kYesHelp}},
         "  uninstall [--yes]            remove the boot service, after asking\n"},
        {"doctor",
         doctor,
         {{"last-boot", 0, false, nullptr}},
         "  doctor [--last-boot]         check that every machine set to start at boot\n"
         "                               will start, and say why one won't; --last-boot:\n"
         "                               what started and what failed at the last boot\n"},
        {"export",
         exportState,
         {},
         "  export                       the host's autostart state as one JSON document\n"
         "                               (policy, every user's machines, boot service)\n"},
        {"apply",
         apply,
         {{"check", 0, false, "  --check          apply: change nothing, say what would change\n"},
          {"diff", 0, false, "  --diff           apply: show each change's before and after\n"}},
         "  apply FILE|- [--check] [--diff]\n"
         "                               bring the host to an exported document or a part\n"
         "                               of it: everything checked first, then only what\n"
         "                               differs changed\n"},
        {"help", help, {}, "  help [COMMAND]               this help, or COMMAND's own\n"},
        {"complete",
         complete,
         {},
         "  complete users|machines USER|commands|options COMMAND\n"
         "                               words for the shell's completion, one a line;\n"
         "                               never asks for a password\n",
         true},
    };
    return table;
}

// A linear search with an exact, case-sensitive match on the name: "Users" finds nothing and gives
// null, which the caller must check.
const CliCommand* findCommand(const QString& name) {
    for (const CliCommand& command : cliCommands())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// Deduplicated by long name, with the first row in table order winning, so install's and
// uninstall's "yes" give one entry. The parser thus knows every command's options at once; whether
// the chosen command takes one is left to takesOption.
QList<CliOption> commandOptions() {
    QList<CliOption> options;
    QStringList names;
    for (const CliCommand& command : cliCommands())
        for (const CliOption& option : command.options)
            if (!names.contains(QLatin1String(option.name))) {
                names << QLatin1String(option.name);
                options << option;
            }
    return options;
}

bool takesOption(const CliCommand& command, const QString& option) {
    // The common lists are searched first, then the command's own. A name that belongs only to
    // another command, such as "check" for install, returns false.
    for (const auto* options : {&commonOptionsFirst(), &commonOptionsLast(), &command.options})
        for (const CliOption& known : *options)
            if (option == QLatin1String(known.name))
                return true;
    return false;
}

namespace {

// The second line is blank up to the width of "Usage: bramblet-cli ", so the command part appended
// after it lines up under the options.
const char* const kUsageLine =
    "Usage: bramblet-cli [--host macos|linux] [--root DIR] [--settings FILE] [--json]\n"
    "                   ";

const char* const kExitStatus =
    "\n"
    "Exit status: 0 done, 1 failed or refused (doctor: something will keep a machine\n"
    "from starting), 2 wrong usage: an unknown command or option, a missing or extra\n"
    "operand, or a value an option does not take (out of range too).\n";

// Options with a null help add nothing, which is how options told in a sibling's help stay out of
// the list.
void addOptionHelp(QString& text, const QList<CliOption>& options) {
    for (const CliOption& option : options)
        if (option.help)
            text += QString::fromUtf8(option.help);
}

} // namespace

// Options are listed as common-first, then every command's own (each name once, in table order),
// then common-last. Hidden commands are left out of Commands.
QString usageText() {
    QString text = QString::fromUtf8(kUsageLine) +
                   QStringLiteral("COMMAND [ARGS]\n"
                                  "\n"
                                  "Makes VirtualBox machines start when the host boots, as the "
                                  "Bramblet window does.\n"
                                  "'bramblet-cli help COMMAND' shows one command's help.\n"
                                  "\n"
                                  "Commands:\n");
    for (const CliCommand& command : cliCommands())
        if (!command.hidden)
            text += QString::fromUtf8(command.usage);
    text += QStringLiteral("\nOptions:\n");
    addOptionHelp(text, commonOptionsFirst());
    addOptionHelp(text, commandOptions());
    addOptionHelp(text, commonOptionsLast());
    return text + QString::fromUtf8(kExitStatus);
}

// Unlike usageText, this lists only the command's own options, and it prints the usage of a hidden
// command too, so "help complete" still shows its text.
QString commandHelpText(const CliCommand& command) {
    QString text = QString::fromUtf8(kUsageLine) + QLatin1String(command.name) +
                   QStringLiteral(" ...\n\n") + QString::fromUtf8(command.usage) +
                   QStringLiteral("\nOptions:\n");
    addOptionHelp(text, commonOptionsFirst());
    addOptionHelp(text, command.options);
    addOptionHelp(text, commonOptionsLast());
    return text + QString::fromUtf8(kExitStatus);
}
