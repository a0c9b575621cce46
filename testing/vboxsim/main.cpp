// vboxsim: a stand-in for VirtualBox's VBoxManage that tests and the demo run
// in its place. It speaks the real tool's command lines and output formats for
// the commands Bramblet uses, plus a few to build a world of machines. Each
// user's machines live in their own state folder (see MachineStore.h).
#include "Commands.h"

#include <QString>
#include <QStringList>
#include <QThread>

int main(int argc, char** argv) {
    // A slow VirtualBox, for trying how the program copes with one.
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue("VBOXSIM_DELAY_MS", &ok);
    if (ok && delay > 0)
        QThread::msleep(static_cast<unsigned long>(delay));

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    return runCommand(arguments);
}
