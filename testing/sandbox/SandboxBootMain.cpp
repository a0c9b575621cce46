// SPDX-License-Identifier: GPL-3.0-or-later

// sandbox-boot: runs a sandbox root's installed boot service as the host would
// at boot or shutdown (see SandboxBoot.h), for the demo world and by hand.
#include "testing/sandbox/SandboxBoot.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

// Exactly two arguments, ROOT and an action, are needed; anything else prints usage and exits with
// 2.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QStringList actions{QStringLiteral("boot"), QStringLiteral("start"),
                              QStringLiteral("stop")};
    if (args.size() != 2 || !actions.contains(args[1])) {
        fputs("usage: sandbox-boot ROOT boot|start|stop\n"
              "  start: what the boot service runs at boot; stop: what it runs at shutdown;\n"
              "  boot: stop, power off what is still running, then start\n"
              "  The bundle is $BRAMBLET_BUNDLE (default ROOT/bundle).\n",
              stderr);
        return 2;
    }
    // Made absolute so the paths handed to child processes hold whatever their working folder.
    const QString root = QDir(args[0]).absolutePath();
    QString bundle = qEnvironmentVariable("BRAMBLET_BUNDLE");
    if (bundle.isEmpty())
        bundle = root + QStringLiteral("/bundle");
    bool ok = false;
    // Falls back to 0.05 when the variable is unset or not a number.
    double factor = qEnvironmentVariable("VBOXSIM_TIME_FACTOR").toDouble(&ok);
    if (!ok)
        factor = 0.05;

    // Gives 1 for an error or a non-zero status. The command is printed only when there was one,
    // so an empty stop shows no command line.
    const auto report = [](const char* what, const SandboxBoot::Run& run) {
        if (!run.error.isEmpty()) {
            fprintf(stderr, "sandbox-boot: %s\n", qPrintable(run.error));
            return 1;
        }
        if (!run.command.isEmpty())
            fprintf(stderr, "sandbox-boot: %s: %s (status %d)\n", what,
                    qPrintable(run.command.join(QLatin1Char(' '))), run.exitCode);
        fputs(run.output.toLocal8Bit().constData(), stderr);
        return run.exitCode == 0 ? 0 : 1;
    };
    if (args[1] == QLatin1String("stop"))
        return report("stop", SandboxBoot::run(root, bundle, SandboxBoot::Action::Stop, factor));
    if (args[1] == QLatin1String("boot")) {
        // The stop's result is dropped, so a failed or absent stop still leads to power-off and
        // start. The exit status is the start's alone.
        report("stop", SandboxBoot::run(root, bundle, SandboxBoot::Action::Stop, factor));
        SandboxBoot::powerOff(root, bundle);
    }
    return report("start", SandboxBoot::run(root, bundle, SandboxBoot::Action::Start, factor));
}
