#include "installers/SystemdUnit.h"

#include <algorithm>

namespace {

bool isPlain(const QString& value) {
    if (value.isEmpty())
        return false;
    return std::all_of(value.cbegin(), value.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
               QStringLiteral("/._+:,@-").contains(c);
    });
}

bool hasControl(const QString& value) {
    return std::any_of(value.cbegin(), value.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

namespace SystemdUnit {

int stopTimeoutSeconds(int machineCount) {
    return STOP_SECONDS_PER_MACHINE * std::max(machineCount, 1) + STOP_MARGIN_SECONDS;
}

QString execWord(const QString& value) {
    if (isPlain(value))
        return value;
    QString word = QStringLiteral("\"");
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            word += QLatin1Char('\\') + QString(c);
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            word += QString(c) + QString(c);
        else if (u < 0x20 || u == 0x7f)
            word += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            word += c;
    }
    return word + QLatin1Char('"');
}

QString mountPath(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')) || hasControl(path))
        return {};
    if (isPlain(path))
        return path;
    // Unquoted by systemd, then "%" specifiers expanded; no other escapes.
    QString word = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            word += QLatin1Char('\\');
        word += c;
        if (c == QLatin1Char('%'))
            word += c;
    }
    return word + QLatin1Char('"');
}

QString render(const SystemdUnitInput& input) {
    const auto exec = [&](const QString& action) {
        return QStringList{execWord(input.startScript), action, execWord(input.vboxAutostart),
                           execWord(input.configFile)}
            .join(QLatin1Char(' '));
    };
    QString text = QStringLiteral(
        "# Written by Bramblet, which replaces this file at each install.\n"
        "# Starts the VirtualBox machines set to start at boot, for every user, and\n"
        "# shuts them down cleanly (their autostop type) when the host goes down.\n"
        "[Unit]\n"
        "Description=VirtualBox machines set to start at boot (Bramblet)\n"
        "After=vboxdrv.service network-online.target\n"
        "Wants=network-online.target\n");
    // systemd waits for these mounts before starting, and stops the machines before
    // unmounting them.
    for (const QString& volume : input.volumes) {
        const QString path = mountPath(volume);
        if (!path.isEmpty())
            text += QStringLiteral("RequiresMountsFor=") + path + QLatin1Char('\n');
    }
    text += QStringLiteral("\n[Service]\n"
                           "Type=oneshot\n"
                           "RemainAfterExit=yes\n");
    text += QStringLiteral("ExecStart=") + exec(QStringLiteral("start")) + QLatin1Char('\n');
    text += QStringLiteral("ExecStop=") + exec(QStringLiteral("stop")) + QLatin1Char('\n');
    text += QStringLiteral(
        "# Five minutes for each machine's guest to shut down, one after another.\n");
    text += QStringLiteral("TimeoutStopSec=%1\n").arg(stopTimeoutSeconds(input.machineCount));
    text += QStringLiteral("\n[Install]\n"
                           "WantedBy=multi-user.target\n");
    return text;
}

} // namespace SystemdUnit
