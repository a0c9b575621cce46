#include "cli/Arguments.h"

namespace {

enum class Takes { Nothing, Value };

struct OptionSpec {
    const char* longName;
    char shortName;
    Takes takes;
};

constexpr OptionSpec kOptions[] = {
    {"json", 0, Takes::Nothing},         {"help", 'h', Takes::Nothing},
    {"yes", 'y', Takes::Nothing},        {"root", 0, Takes::Value},
    {"settings", 0, Takes::Value},       {"autostart", 0, Takes::Value},
    {"delay", 0, Takes::Value},          {"start-vms", 0, Takes::Nothing},
    {"no-start-vms", 0, Takes::Nothing}, {"last-boot", 0, Takes::Nothing},
    {"host", 0, Takes::Value},           {"startup-delay", 0, Takes::Value},
    {"stop-type", 0, Takes::Value},      {"version", 0, Takes::Nothing},
};

const OptionSpec* findOption(const QString& word) {
    for (const auto& option : kOptions) {
        if (word.startsWith(QStringLiteral("--")) && word.mid(2) == QLatin1String(option.longName))
            return &option;
        if (option.shortName && word.size() == 2 && word[0] == QLatin1Char('-') &&
            word[1] == QLatin1Char(option.shortName))
            return &option;
    }
    return nullptr;
}

void apply(CliArguments& args, const QString& name, const QString& value) {
    if (name == QLatin1String("json"))
        args.json = true;
    else if (name == QLatin1String("help"))
        args.help = true;
    else if (name == QLatin1String("version"))
        args.version = true;
    else if (name == QLatin1String("yes"))
        args.yes = true;
    else if (name == QLatin1String("root"))
        args.root = value;
    else if (name == QLatin1String("settings"))
        args.settings = value;
    else if (name == QLatin1String("host"))
        args.host = value;
    else if (name == QLatin1String("autostart"))
        args.autostart = value;
    else if (name == QLatin1String("delay"))
        args.delay = value;
    else if (name == QLatin1String("stop-type"))
        args.stopType = value;
    else if (name == QLatin1String("startup-delay"))
        args.startupDelay = value;
    else if (name == QLatin1String("start-vms"))
        args.startVMs = true;
    else if (name == QLatin1String("no-start-vms"))
        args.startVMs = false;
    else if (name == QLatin1String("last-boot"))
        args.lastBoot = true;
}

} // namespace

std::optional<CliArguments> parseArguments(const QStringList& arguments, QString& error) {
    CliArguments args;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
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
        if (const auto eq = word.indexOf(QLatin1Char('='));
            word.startsWith(QStringLiteral("--")) && eq > 2) {
            flag = word.left(eq);
            inlineValue = word.mid(eq + 1);
        }
        const OptionSpec* option = findOption(flag);
        if (!option) {
            error = QStringLiteral("unknown option '%1'").arg(flag);
            return std::nullopt;
        }
        const QString name = QLatin1String(option->longName);
        QString value;
        if (option->takes == Takes::Value) {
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
        apply(args, name, value);
        if (!args.optionsGiven.contains(name))
            args.optionsGiven << name;
    }
    return args;
}
