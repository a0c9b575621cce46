#include "vbox/VBoxManage.h"

#include "host/HostProfile.h"
#include "privileged/Authorise.h"
#include "support/BundlePaths.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "support/ToolTimeout.h"

#include <pwd.h>
#include <unistd.h>

const QString VBoxManage::RUNASUSER = QStringLiteral("runasuser");

QString VBoxManage::toolPath() {
    return Host::current().vboxManagePath();
}

ToolOutcome VBoxManage::runForOutcome(const QString& arguments) const {
    // Inside a sandbox the tool's folder may hold blanks; the real path never does.
    const QString tool = SystemPaths::isSandboxed() ? shellQuoted(toolPath()) : toolPath();
    const QString toolCommand = tool + QLatin1Char(' ') + arguments;
    const int timeout = ToolTimeout::seconds(ToolTimeout::kVBoxManageSeconds);
    if (m_user == loginName())
        return runShellCommand(toolCommand, timeout);
    const auto runasuser = Path::executablePath(RUNASUSER);
    if (!runasuser)
        return ToolOutcome::notRun(QStringLiteral("the program's runasuser is missing"));
    const QString privileged = shellQuoted(*runasuser) + QLatin1Char(' ') + shellQuoted(m_user) +
                               QLatin1Char(' ') + shellQuoted(toolCommand);
    return Authorise::shared().run(privileged, timeout);
}

QString loginName() {
    // The reentrant form: machines are read on several threads at once.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}
