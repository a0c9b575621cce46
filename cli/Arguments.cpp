// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Arguments.h"

namespace {

// A long form must match the name exactly after "--"; a short form is exactly "-" plus the letter.
// The first match in list order wins, so the common options come before command options.
const CliOption* findOption(const QList<CliOption>& options, const QString& word) {
    for (const CliOption& option : options) {
        if (word.startsWith(QStringLiteral("--")) && word.mid(2) == QLatin1String(option.name))
            return &option;
        if (option.shortName && word.size() == 2 && word[0] == QLatin1Char('-') &&
            word[1] == QLatin1Char(option.shortName))
            return &option;
    }
    return nullptr;
}

void applyCommon(CliArguments& args, const QString& name, const QString& value) {
    // Only the common names fill fields; command options are recorded only in given and
    // optionsGiven.
    if (name == QLatin1String("json"))
        args.json = true;
    else if (name == QLatin1String("help"))
        args.help = true;
    else if (name == QLatin1String("version"))
        args.version = true;
    else if (name == QLatin1String("root"))
        args.root = value;
    else if (name == QLatin1String("settings"))
        args.settings = value;
    else if (name == QLatin1String("host"))
        args.host = value;
}

} // namespace

const QList<CliOption>& commonOptionsFirst() {
    // Each entry: the long name, a short letter or 0, whether it takes a value, and its help text.
    static const QList<CliOption> options{
        {"host", 0, true,
         "  --host macos|linux\n"
         "                   the host's layout of VirtualBox and the boot service (as\n"
         "                   BRAMBLET_HOST; default: the system this was built for)\n"},
        {"root", 0, true,
         "  --root DIR       work beneath the sandbox root DIR (as BRAMBLET_ROOT)\n"},
        {"settings", 0, true,
         "  --settings FILE  keep the settings in FILE (as BRAMBLET_SETTINGS)\n"},
        {"json", 0, false, "  --json           machine-readable output\n"},
    };
    return options;
}

const QList<CliOption>& commonOptionsLast() {
    static const QList<CliOption> options{
        {"help", 'h', false, "  -h, --help       show this help\n"},
        {"version", 0, false, "  --version        show the program's name and version\n"},
    };
    return options;
}

bool CliArguments::has(const char* name) const {
    return optionsGiven.contains(QLatin1String(name));
}

// Searches from the end, so the last occurrence wins: "--root a --root b" gives "b".
std::optional<QString> CliArguments::value(const char* name) const {
    for (auto it = given.crbegin(); it != given.crend(); ++it)
        if (it->first == QLatin1String(name))
            return it->second;
    return std::nullopt;
}

// Whichever of names was given last, or an empty string if none was.
QString CliArguments::lastOf(const QStringList& names) const {
    for (auto it = given.crbegin(); it != given.crend(); ++it)
        if (names.contains(it->first))
            return it->first;
    return {};
}

std::optional<CliArguments> parseArguments(const QStringList& arguments,
                                           const QList<CliOption>& commandOptions, QString& error) {
    const QList<CliOption> known = commonOptionsFirst() + commonOptionsLast() + commandOptions;
    CliArguments args;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // "-" and words without a leading dash are positional. After "--" every word is
        // positional, dashes included.
        if (optionsEnded || word == QLatin1String("-") || !word.startsWith(QLatin1Char('-'))) {
            args.positional << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString flag = word;
        std::optional<QString> inlineValue;
        // Splits only long forms with eq > 2, so "--=x" stays whole, and "-r=x" is later rejected
        // as unknown. "--root=/tmp" gives flag "--root" and value "/tmp"; "--root=" gives an empty
        // value.
        if (const auto eq = word.indexOf(QLatin1Char('='));
            word.startsWith(QStringLiteral("--")) && eq > 2) {
            flag = word.left(eq);
            inlineValue = word.mid(eq + 1);
        }
        const CliOption* option = findOption(known, flag);
        if (!option) {
            error = QStringLiteral("unknown option '%1'").arg(flag);
            return std::nullopt;
        }
        const QString name = QLatin1String(option->name);
        QString value;
        if (option->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // The next word is the value even when it starts with '-' (--delay -5).
                value = arguments[++i];
            } else {
                error = QStringLiteral("option '--%1' needs a value").arg(name);
                return std::nullopt;
            }
        } else if (inlineValue) {
            error = QStringLiteral("option '--%1' takes no value").arg(name);
            return std::nullopt;
        }
        // given keeps every occurrence in order for value and lastOf; optionsGiven lists each name
        // once, in the order first seen.
        applyCommon(args, name, value);
        args.given.append({name, value});
        if (!args.optionsGiven.contains(name))
            args.optionsGiven << name;
    }
    return args;
}
