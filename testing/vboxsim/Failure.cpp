// SPDX-License-Identifier: GPL-3.0-or-later

#include "Failure.h"

#include "MachineStore.h"

#include <QFile>

#include <cstdio>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The environment variable wins over the file. A missing or unreadable file means no failure. The
// file's text is trimmed, so a file holding "hang" followed by a newline still selects hang.
QString configuredFailure() {
    const QString fromEnvironment = qEnvironmentVariable("VBOXSIM_FAIL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QFile file(MachineStore::stateFolder() + QStringLiteral("/simfail"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Each line is 127 bytes: "Note: ", 120 x's and a newline. Lines are written until at least 10 MiB
// have gone out, which is 82,564 lines. The stream is flushed so all of it is out before the
// command's own output.
void flood(FILE* stream) {
    // Lines the readers take as noise: no machine line, no key=value pair.
    const QByteArray line = QByteArray("Note: ") + QByteArray(120, 'x') + '\n';
    for (qsizetype written = 0; written < 10 * 1024 * 1024; written += line.size())
        fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stream);
    fflush(stream);
}

} // namespace

std::optional<int> simulatedFailure(const QStringList& arguments) {
    const QString configured = configuredFailure();
    if (configured.isEmpty())
        return std::nullopt;
    // With "error:showvminfo" the mode is "error", and only a run whose first argument is
    // "showvminfo" fails. Any other command, or a run with no arguments, goes on as usual.
    const qsizetype colon = configured.indexOf(QLatin1Char(':'));
    const QString mode = colon < 0 ? configured : configured.left(colon);
    if (colon >= 0 && (arguments.isEmpty() || arguments.first() != configured.mid(colon + 1)))
        return std::nullopt;

    if (mode == QLatin1String("error")) {
        fputs("VBoxManage: error: Failed to create the VirtualBox object!\n"
              "VBoxManage: error: Code NS_ERROR_ABORT (0x80004004) - Operation aborted "
              "(extended info not available)\n"
              "VBoxManage: error: Most likely, the VirtualBox COM server is not running or "
              "failed to start.\n",
              stderr);
        return 1;
    }
    if (mode == QLatin1String("empty"))
        return 0;
    // pause() returns only after a handled signal, so the loop keeps the process waiting until a
    // signal ends it.
    if (mode == QLatin1String("hang")) {
        for (;;)
            pause();
    }
    if (mode == QLatin1String("flood")) {
        flood(stdout);
        flood(stderr);
        // Flood returns nothing so the command still runs after the noise, with its real output
        // following the 10 MiB.
        return std::nullopt;
    }
    if (mode == QLatin1String("crash")) {
        // With core dumps off and the default handler back, the raise ends the process by SIGSEGV.
        // 139 is 128 + 11, the status a shell reports for that signal, returned only if the raise
        // does not end the process.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
        return 139;
    }
    return std::nullopt;
}
