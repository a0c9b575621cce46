// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli complete: the words bash's completion offers (see
// resources/completion/bramblet-cli.bash). It never asks for a password:
// another user's machines are listed only where they can be read without one.
#include "cli/CommandSupport.h"
#include "cli/CommandTable.h"
#include "privileged/Authorise.h"
#include "support/Text.h"
#include "vbox/UserList.h"

#include <memory>

using namespace CliOutput;
using namespace CliSupport;

namespace {

// Rights only where they are granted without asking (root, a sudo
// credential still cached, a rule needing no password).
class NeverAsks : public PrivilegeMechanism {
public:
    explicit NeverAsks(std::unique_ptr<PrivilegeMechanism> inner) : m_inner(std::move(inner)) {}
    bool requestRights(bool) override { return m_inner->requestRights(false); }
    bool launch(const QByteArray& tool, const QList<QByteArray>& arguments,
                ChildProcess& child) override {
        return m_inner->launch(tool, arguments, child);
    }
    std::optional<QString> refusal(const QByteArray& tool, const QList<QByteArray>& arguments,
                                   ToolOutcome& outcome) override {
        return m_inner->refusal(tool, arguments, outcome);
    }

private:
    std::unique_ptr<PrivilegeMechanism> m_inner;
};

void printLines(const QStringList& words) {
    QString text;
    for (const QString& word : words)
        // One word a line: a name holding a line break or a control character
        // would forge another word, so it is left out.
        if (Text::visible(word) == word && !word.isEmpty())
            text += word + QLatin1Char('\n');
    print(text);
}

QStringList optionWords(const CliCommand& command) {
    QStringList words;
    for (const auto* options : {&commonOptionsFirst(), &command.options, &commonOptionsLast()})
        for (const CliOption& option : *options)
            words << QStringLiteral("--") + QLatin1String(option.name);
    return words;
}

} // namespace

namespace CliCommands {

int complete(const CliArguments& args) {
    const QStringList operands = operandsOf(args);
    const QString what = operands.value(0);
    if (what == QLatin1String("commands") && operands.size() == 1) {
        QStringList names;
        for (const CliCommand& command : cliCommands())
            if (!command.hidden)
                names << QLatin1String(command.name);
        printLines(names);
        return kExitOk;
    }
    if (what == QLatin1String("options") && operands.size() == 2) {
        const CliCommand* command = findCommand(operands[1]);
        if (!command)
            return usageError(QStringLiteral("unknown command ") + quoted(operands[1]));
        printLines(optionWords(*command));
        return kExitOk;
    }
    if (what == QLatin1String("users") && operands.size() == 1) {
        QString usersError;
        const QStringList names = loadUserNames(&usersError);
        if (!usersError.isEmpty())
            return failure(usersError);
        printLines(names);
        return kExitOk;
    }
    if (what == QLatin1String("machines") && operands.size() == 2) {
        Authorise::shared().setMechanism(std::make_unique<NeverAsks>(makeDefaultMechanism()));
        const UserMachines machines = listMachinesOf(operands[1]);
        if (machines.refused)
            return *machines.refused;
        QStringList names;
        for (const auto& machine : machines.listing.sortedMachines())
            if (!names.contains(machine.name))
                names << machine.name;
        printLines(names);
        return kExitOk;
    }
    return usageError(
        QStringLiteral("'complete' takes commands, options COMMAND, users or machines USER"));
}

} // namespace CliCommands
