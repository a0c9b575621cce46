// SPDX-License-Identifier: GPL-3.0-or-later
#include "AdminInstall.h"

#include "AdminChecks.h"
#include "AdminFiles.h"
#include "host/HostProfile.h"
#include "host/LinuxLayout.h"
#include "installers/SystemdUnit.h"
#include "privileged/AdminProtocol.h"
#include "support/BundlePaths.h"
#include "support/ChildProcess.h"
#include "support/SystemPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace LinuxLayout;

namespace {

constexpr int kSystemctlSeconds = 120;

int refuse(QByteArray& err, const QString& why) {
    err += "bramblet-admin: refused: " + why.toUtf8() + '\n';
    return AdminProtocol::kRefused;
}

// A file install puts in place and what was there before.
struct Placed {
    QString folder; // resolved
    QString name;
    std::optional<QByteArray> before;
};

ToolOutcome systemctl(const QStringList& words) {
    QList<QByteArray> arguments;
    for (const QString& word : words)
        arguments.append(word.toUtf8());
    return runChild(SystemPaths::tool(SYSTEMCTL).toLocal8Bit(), arguments, kSystemctlSeconds);
}

bool isEnabled() {
    const ToolOutcome state = systemctl({QStringLiteral("is-enabled"), UNIT_NAME});
    return state.started && state.output.trimmed() == QLatin1String("enabled");
}

// A mount point as the unit names it: absolute, printable, no newline.
bool plainPath(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')) || path.size() > 4096)
        return false;
    for (const QChar c : path)
        if (!c.isPrint())
            return false;
    return true;
}

} // namespace

namespace AdminInstall {

int install(const QStringList& arguments, const QByteArray& config, QByteArray& out,
            QByteArray& err) {
    if (arguments.isEmpty())
        return refuse(err, QStringLiteral("install takes MACHINES [--start] [--volume PATH]... "
                                          "[--stop-types TYPE,...]..."));
    if (const auto why = AdminChecks::machineCount(arguments[0]))
        return refuse(err, *why);
    if (!AdminFiles::acceptableConfig(config))
        return refuse(err, QStringLiteral("the configuration is not Bramblet's rendered one (its "
                                          "header) or is longer than 256 KiB"));
    SystemdUnitInput unit;
    unit.machineCount = arguments[0].toInt();
    bool start = false;
    static const QRegularExpression stopTypes(
        QStringLiteral("\\A([a-z]{1,32}(,[a-z]{1,32})*)?\\z"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option == QLatin1String("--start")) {
            start = true;
        } else if (option == QLatin1String("--volume") && i + 1 < arguments.size() &&
                   plainPath(arguments[i + 1])) {
            unit.volumes << arguments[++i];
        } else if (option == QLatin1String("--stop-types") && i + 1 < arguments.size() &&
                   stopTypes.match(arguments[i + 1]).hasMatch()) {
            unit.stopTypesPerUser << arguments[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else {
            return refuse(err,
                          QStringLiteral("install does not take '%1' here").arg(option.left(80)));
        }
    }

    // The service's programs come from this helper's own bundle, never from the caller.
    const auto runasuser = Path::executablePath(RUNASUSER);
    const auto startScript = Path::resourcePath(START_SCRIPT, QString());
    const auto usersScript = Path::scriptPath(USERS_SCRIPT);
    if (!runasuser || !startScript || !usersScript) {
        err += "runasuser, " + START_SCRIPT.toUtf8() + ", " + USERS_SCRIPT.toUtf8() +
               ": missing beside the helper; nothing was installed\n";
        return 1;
    }
    unit.startScript = SystemPaths::resolve(inLib(START_SCRIPT));
    unit.vboxAutostart = SystemPaths::resolve(Host::linuxHost().vboxAutostartPath());
    unit.configFile = SystemPaths::resolve(CONFIG_FILE);
    unit.vboxManage = Host::linuxHost().vboxManagePath();

    struct Source {
        QString folder;
        QString name;
        QByteArray content;
        mode_t mode;
    };
    std::vector<Source> sources;
    for (const QString& path : {*runasuser, *startScript, *usersScript}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            err += QFile::encodeName(path) + ": cannot be read; nothing was installed\n";
            return 1;
        }
        sources.push_back({SystemPaths::resolve(LIB_FOLDER), QFileInfo(path).fileName(),
                           file.read(16 * 1024 * 1024), 0755});
    }
    sources.push_back(
        {SystemPaths::resolve(UNIT_FOLDER), UNIT_NAME, SystemdUnit::render(unit).toUtf8(), 0644});

    const bool wasEnabled = isEnabled();
    // The folders install may make, deepest first, that are not there yet.
    QStringList madeFolders;
    for (QString folder = SystemPaths::resolve(LIB_FOLDER);
         !QFileInfo::exists(folder) && folder.size() > 1; folder = QFileInfo(folder).path())
        madeFolders << folder;
    std::vector<Placed> placed;
    AdminFiles::ConfigUndo configUndo;
    QByteArray failure;
    const auto step = [&](const QByteArray& what, bool done) {
        if (!done && failure.isEmpty())
            failure = what;
        return done;
    };

    bool ok = step("write " + QFile::encodeName(SystemPaths::resolve(CONFIG_FILE)),
                   AdminFiles::writeConfig(config, out, err, &configUndo) == 0);
    for (const Source& source : sources) {
        if (!ok)
            break;
        bool readable = true;
        Placed record{source.folder, source.name,
                      AdminFiles::readOwnFile(source.folder, source.name, readable)};
        ok = step(QFile::encodeName(source.folder + QLatin1Char('/') + source.name) +
                      " is no regular file",
                  readable);
        if (!ok)
            break;
        ok = step("write " + QFile::encodeName(source.folder + QLatin1Char('/') + source.name),
                  AdminFiles::replaceOwnFile(source.folder, source.name, source.content,
                                             source.mode, err));
        if (ok)
            placed.push_back(record);
    }
    QStringList actions{QStringLiteral("daemon-reload"), QStringLiteral("enable")};
    if (start)
        actions << QStringLiteral("start");
    for (const QString& action : actions) {
        if (!ok)
            break;
        QStringList words{action};
        if (action != QLatin1String("daemon-reload"))
            words << UNIT_NAME;
        const ToolOutcome run = systemctl(words);
        ok = step("systemctl " + words.join(QLatin1Char(' ')).toUtf8() + ": " +
                      run.failure().toUtf8(),
                  run.succeeded());
    }
    if (ok)
        return 0;

    // Everything back as it was.
    bool restored = AdminFiles::undoConfig(configUndo, err);
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        restored &= it->before
                        ? AdminFiles::replaceOwnFile(it->folder, it->name, *it->before,
                                                     it->name == UNIT_NAME ? 0644 : 0755, err)
                        : AdminFiles::removeOwnFile(it->folder, it->name);
    for (const QString& folder : std::as_const(madeFolders))
        ::rmdir(QFile::encodeName(folder).constData());
    if (!wasEnabled && isEnabled())
        restored &= systemctl({QStringLiteral("disable"), UNIT_NAME}).succeeded();
    systemctl({QStringLiteral("daemon-reload")});
    err += "install failed: " + failure + ".\n";
    err += restored ? "Nothing was installed: the unit is not enabled and the host is as it "
                      "was before.\n"
                    : "Putting the host back as it was did not fully succeed; see the "
                      "messages above.\n";
    return 1;
}

int uninstall(QByteArray& out, QByteArray& err) {
    bool ok = true;
    if (QFileInfo::exists(SystemPaths::resolve(unitFile()))) {
        const ToolOutcome run = systemctl({QStringLiteral("disable"), UNIT_NAME});
        if (!run.succeeded()) {
            err += "systemctl disable " + UNIT_NAME.toUtf8() + ": " + run.failure().toUtf8() + '\n';
            ok = false;
        }
    }
    ok &= AdminFiles::removeConfig(out, err) == 0;
    ok &= AdminFiles::removeOwnFile(SystemPaths::resolve(UNIT_FOLDER), UNIT_NAME);
    const QString lib = SystemPaths::resolve(LIB_FOLDER);
    for (const QString& name : {RUNASUSER, START_SCRIPT, USERS_SCRIPT})
        ok &= AdminFiles::removeOwnFile(lib, name);
    if (QFileInfo(lib).isDir() && !QFileInfo(lib).isSymLink())
        ok &= ::rmdir(QFile::encodeName(lib).constData()) == 0 || errno == ENOENT;
    systemctl({QStringLiteral("daemon-reload")});
    if (!ok)
        err += "uninstall: not everything could be removed; see the messages above\n";
    return ok ? 0 : 1;
}

} // namespace AdminInstall
