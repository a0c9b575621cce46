// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimGuestCommand.h"

#include "CommandArgs.h"
#include "MachineStore.h"

#include <functional>
#include <optional>

namespace {

using namespace SimCommand;

// Whole seconds from 0 to a day.
std::optional<int> seconds(const QString& text) {
    // Accepts 0 to 86400 inclusive. On empty text toInt fails first, so at(0) is never reached.
    bool ok = false;
    const int value = text.toInt(&ok);
    // The digit check rejects forms toInt accepts, such as "+5" or " 5".
    if (!ok || value < 0 || value > 86400 || !text.at(0).isDigit())
        return std::nullopt;
    return value;
}

// Loads the store, applies the change to the found machine, and saves. An unknown machine prints
// the not-found error and changes nothing.
int change(const QString& target, const std::function<void(Machine&)>& apply) {
    MachineStore store;
    if (!store.loadForChange())
        return Failure;
    Machine* machine = store.find(target);
    if (!machine) {
        printMachineNotFound(target, QStringLiteral("simguest"), QStringLiteral("vboxsim"), 0);
        return Failure;
    }
    apply(*machine);
    return store.save() ? Success : Failure;
}

} // namespace

int simGuestCommand(const QStringList& arguments) {
    if (arguments.isEmpty())
        return syntaxError(QStringLiteral("simguest: a machine is required"));
    const QString target = arguments.value(0);
    const QString what = arguments.value(1);
    const QString value = arguments.value(2);
    // The count includes the machine argument, so 3 means machine, WHAT and one VALUE. value(i)
    // yields an empty string for a missing argument.
    const qsizetype count = arguments.size();
    if (what == QLatin1String("acpi") && count == 3 &&
        (value == QLatin1String("on") || value == QLatin1String("off")))
        return change(target, [&](Machine& m) { m.guestAcpi = value == QLatin1String("on"); });
    if (what == QLatin1String("shutdown") && count == 3 &&
        (value == QLatin1String("never") || seconds(value)))
        return change(target, [&](Machine& m) {
            // -1 stands for never. acpiShutdownSet records that the delay was chosen explicitly,
            // which the simulated guest requires before it powers off.
            m.acpiShutdownSeconds = value == QLatin1String("never") ? -1 : *seconds(value);
            m.acpiShutdownSet = true;
        });
    if (what == QLatin1String("additions") && count == 3 &&
        (value == QLatin1String("none") || seconds(value)))
        return change(target, [&](Machine& m) {
            // -1 stands for none, meaning the additions never report.
            m.additionsSeconds = value == QLatin1String("none") ? -1 : *seconds(value);
        });
    if (what == QLatin1String("port") && count == 3 && value == QLatin1String("none"))
        return change(target, [](Machine& m) {
            // Port 0 means no listener, because the guest only opens a port when port > 0.
            m.port = 0;
            m.portHost.clear();
            m.portSeconds = 0;
        });
    if (what == QLatin1String("port") && count == 4) {
        // The value is split at the last colon, so "[::1]:8080" gives host "::1" once the brackets
        // are stripped, and port 8080. With no colon, the whole value is the port and the host
        // stays empty.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        QString host = colon < 0 ? QString() : value.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        bool ok = false;
        const int port = value.mid(colon + 1).toInt(&ok);
        const auto after = seconds(arguments.at(3));
        // The port must be 1 to 65535 and the delay valid. A colon with nothing before it, as in
        // ":80", is rejected. Any other shape falls through to the syntax error below.
        if (ok && port > 0 && port < 65536 && after && (colon < 0 || !host.isEmpty()))
            return change(target, [&](Machine& m) {
                m.portHost = host;
                m.port = port;
                m.portSeconds = *after;
            });
    }
    return syntaxError(QStringLiteral("simguest: acpi on|off, shutdown <seconds>|never, additions "
                                      "<seconds>|none or port [<host>:]<port> <seconds>|none is "
                                      "required"));
}
