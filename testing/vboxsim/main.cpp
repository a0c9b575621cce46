// SPDX-License-Identifier: GPL-3.0-or-later

// vboxsim: a stand-in for VirtualBox's VBoxManage (and, under that name, its
// VBoxAutostart) that tests and the demo run in their place. It speaks the
// real tools' command lines and output formats for what Bramblet uses, plus a
// few commands to build a world of machines. Each user's machines live in
// their own state folder (see MachineStore.h).
#include "Autostart.h"
#include "Commands.h"
#include "Failure.h"
#include "VmProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QThread>

int main(int argc, char** argv) {
    // A slow VirtualBox, for trying how the program copes with one.
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue("VBOXSIM_DELAY_MS", &ok);
    if (ok && delay > 0)
        QThread::msleep(static_cast<unsigned long>(delay));

    // Installed where VirtualBox's Linux build puts its programs (as the boot
    // test binds it, with no environment of ours), it is that build.
    const QByteArray program = argv[0];
    if (!qEnvironmentVariableIsSet("VBOXSIM_FLAVOUR") &&
        (program == "/usr/bin/VBoxManage" || program.startsWith("/usr/lib/virtualbox/")))
        qputenv("VBOXSIM_FLAVOUR", "linux");

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    // Tests count the runs: one line of arguments per run, appended.
    const QString callLog = qEnvironmentVariable("VBOXSIM_CALL_LOG");
    if (!callLog.isEmpty()) {
        QFile calls(callLog);
        if (calls.open(QIODevice::WriteOnly | QIODevice::Append))
            calls.write(arguments.join(QLatin1Char(' ')).toUtf8() + '\n');
    }
    // Run under the name VBoxAutostart (or told so), it is that tool instead;
    // a started machine's process runs it as VBoxHeadless.
    const QString tool = qEnvironmentVariable("VBOXSIM_TOOL");
    if (tool == QLatin1String("VBoxHeadless"))
        return VmProcess::run(arguments);
    if (tool == QLatin1String("VBoxAutostart") ||
        QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() == QLatin1String("VBoxAutostart"))
        return runAutostart(arguments);
    if (const auto failed = simulatedFailure(arguments))
        return *failed;
    return runCommand(arguments);
}
