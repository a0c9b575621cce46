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

#include <QDir>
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

// A file install changes and what was there before (nothing: it was missing).
struct Placed {
    QString folder; // resolved
    QString name;
    std::optional<QByteArray> before;
    mode_t mode;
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

bool isActive() {
    const ToolOutcome state = systemctl({QStringLiteral("is-active"), UNIT_NAME});
    return state.started && state.output.trimmed() == QLatin1String("active");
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

QString folderOf(const QString& systemPath) {
    return SystemPaths::resolve(QFileInfo(systemPath).path());
}

QString nameOf(const QString& systemPath) {
    return QFileInfo(systemPath).fileName();
}

QByteArray shown(const QString& systemPath) {
    return QFile::encodeName(SystemPaths::resolve(systemPath));
}

// The unit Bramblet wrote into the administrator's folder before the packaged
// one: its bytes; nothing when there is none; `foreign` set when what is there
// is not Bramblet's (a link, no regular file, or a unit of someone else).
std::optional<QByteArray> oldUnit(bool& foreign) {
    bool regular = true;
    auto bytes = AdminFiles::readOwnFile(folderOf(oldUnitFile()), UNIT_NAME, regular);
    foreign = !regular || (bytes && !bytes->startsWith("# Written by Bramblet"));
    return bytes;
}

// The files the packaged unit runs. In a sandbox, where no package is
// installed, this helper's own bundle stands in for the package: its copies
// are put in place (recorded in `placed`). On a host they must be there.
bool packagedPieces(std::vector<Placed>& placed, QByteArray& err) {
    const QStringList pieces{unitFile(), inLib(RUNASUSER), inLib(START_SCRIPT),
                             inLib(USERS_SCRIPT)};
    if (!SystemPaths::isSandboxed()) {
        QByteArrayList missing;
        for (const QString& piece : pieces) {
            bool regular = true;
            if (!AdminFiles::readOwnFile(folderOf(piece), nameOf(piece), regular) || !regular)
                missing << QFile::encodeName(piece);
        }
        if (missing.isEmpty())
            return true;
        err += missing.join(", ") + ": missing: the boot service's unit and programs come with "
                                    "the bramblet-cli package; install it, then install again\n";
        return false;
    }
    const auto unit = bundledUnit();
    const auto runasuser = Path::executablePath(RUNASUSER);
    const auto startScript = Path::resourcePath(START_SCRIPT, QString());
    const auto usersScript = Path::scriptPath(USERS_SCRIPT);
    if (!unit || !runasuser || !startScript || !usersScript) {
        err += "runasuser, " + START_SCRIPT.toUtf8() + ", " + USERS_SCRIPT.toUtf8() + ", " +
               UNIT_NAME.toUtf8() + ": missing beside the helper\n";
        return false;
    }
    const QStringList sources{*unit, *runasuser, *startScript, *usersScript};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QFile file(sources[i]);
        if (!file.open(QIODevice::ReadOnly)) {
            err += QFile::encodeName(sources[i]) + ": cannot be read\n";
            return false;
        }
        const QString folder = folderOf(pieces[i]);
        const QString name = nameOf(pieces[i]);
        const mode_t mode = i == 0 ? 0644 : 0755;
        bool regular = true;
        Placed record{folder, name, AdminFiles::readOwnFile(folder, name, regular), mode};
        if (!regular ||
            !AdminFiles::replaceOwnFile(folder, name, file.read(16 * 1024 * 1024), mode, err)) {
            err += QFile::encodeName(folder + QLatin1Char('/') + name) + ": cannot be written\n";
            return false;
        }
        placed.push_back(record);
    }
    return true;
}

// The folders a write into `folder` (a system path) would make, deepest first.
QStringList missingFolders(const QString& folder) {
    QStringList made;
    for (QString at = SystemPaths::resolve(folder); !QFileInfo::exists(at) && at.size() > 1;
         at = QFileInfo(at).path())
        made << at;
    return made;
}

// Removes the copies an installation from before kept: a link is removed, never followed.
bool removeOldCopies() {
    const QString lib = SystemPaths::resolve(OLD_LIB_FOLDER);
    const QFileInfo info(lib);
    if (info.isSymLink())
        return AdminFiles::removeOwnFile(folderOf(OLD_LIB_FOLDER), nameOf(OLD_LIB_FOLDER));
    return !info.exists() || QDir(lib).removeRecursively();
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
    // The drop-in would name programs someone besides root chose.
    if (const QString distrust = Host::linuxHost().trustProblem(); !distrust.isEmpty()) {
        err += distrust.toUtf8() + "; nothing was installed\n";
        return 1;
    }
    // An administrator's own unit in their folder would override the packaged
    // one: it is theirs to move, and nothing is changed.
    bool foreignUnit = false;
    const auto takenOverUnit = oldUnit(foreignUnit);
    if (foreignUnit) {
        err += shown(oldUnitFile()) + ": is not Bramblet's and replaces the packaged unit; it is "
                                      "left in place: move it away and install again. Nothing "
                                      "was installed\n";
        return 1;
    }
    // Inside a sandbox the drop-in names the sandbox's copies, so it can be run there.
    unit.startScript = SystemPaths::resolve(inLib(START_SCRIPT));
    unit.vboxAutostart = SystemPaths::resolve(Host::linuxHost().vboxAutostartPath());
    unit.configFile = SystemPaths::resolve(CONFIG_FILE);
    unit.vboxManage = Host::linuxHost().vboxManagePath();

    const bool wasEnabled = isEnabled();
    QStringList madeFolders =
        missingFolders(LIB_FOLDER) + missingFolders(UNIT_FOLDER) + missingFolders(dropInFolder());
    std::vector<Placed> placed;
    AdminFiles::ConfigUndo configUndo;
    QByteArray failure;
    const auto step = [&](const QByteArray& what, bool done) {
        if (!done && failure.isEmpty())
            failure = what;
        return done;
    };
    // Records the file before `change` alters it; false when it is no regular file.
    const auto changing = [&](const QString& systemPath, mode_t mode) {
        bool regular = true;
        Placed record{folderOf(systemPath), nameOf(systemPath),
                      AdminFiles::readOwnFile(folderOf(systemPath), nameOf(systemPath), regular),
                      mode};
        if (regular)
            placed.push_back(record);
        return step(shown(systemPath) + " is no regular file", regular);
    };

    bool ok = step("the packaged unit and programs", packagedPieces(placed, err));
    // The unit Bramblet wrote before goes: the packaged one, with the drop-in, takes its place.
    if (ok && takenOverUnit) {
        ok = step("systemctl disable " + UNIT_NAME.toUtf8(),
                  !wasEnabled || systemctl({QStringLiteral("disable"), UNIT_NAME}).succeeded()) &&
             changing(oldUnitFile(), 0644) &&
             step("remove " + shown(oldUnitFile()),
                  AdminFiles::removeOwnFile(folderOf(oldUnitFile()), UNIT_NAME));
    }
    ok = ok && step("write " + shown(CONFIG_FILE),
                    AdminFiles::writeConfig(config, out, err, &configUndo) == 0);
    ok = ok && changing(dropInFile(), 0644) &&
         step("write " + shown(dropInFile()),
              AdminFiles::replaceOwnFile(folderOf(dropInFile()), DROP_IN_NAME,
                                         SystemdUnit::render(unit).toUtf8(), 0644, err));
    // A drop-in kept for the stop of an uninstalled service that still runs
    // would outlast this one until the next boot.
    ok = ok && changing(runtimeDropInFile(), 0644) &&
         step("remove " + shown(runtimeDropInFile()),
              AdminFiles::removeOwnFile(folderOf(runtimeDropInFile()), DROP_IN_NAME));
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
    if (ok) {
        if (takenOverUnit)
            out += "Took over the boot service installed before: removed its unit " +
                   shown(oldUnitFile()) + ".\n";
        if (QFileInfo(SystemPaths::resolve(OLD_LIB_FOLDER)).exists() ||
            QFileInfo(SystemPaths::resolve(OLD_LIB_FOLDER)).isSymLink()) {
            if (removeOldCopies())
                out += "Took over the boot service installed before: removed its copies in " +
                       shown(OLD_LIB_FOLDER) + ".\n";
            else
                err += shown(OLD_LIB_FOLDER) + ": the copies of an earlier installation could "
                                               "not all be removed; nothing runs them\n";
        }
        return 0;
    }

    // Everything back as it was.
    bool restored = AdminFiles::undoConfig(configUndo, err);
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        restored &= it->before ? AdminFiles::replaceOwnFile(it->folder, it->name, *it->before,
                                                            it->mode, err)
                               : AdminFiles::removeOwnFile(it->folder, it->name);
    for (const QString& folder : std::as_const(madeFolders))
        ::rmdir(QFile::encodeName(folder).constData());
    systemctl({QStringLiteral("daemon-reload")});
    const bool enabled = isEnabled();
    if (!wasEnabled && enabled)
        restored &= systemctl({QStringLiteral("disable"), UNIT_NAME}).succeeded();
    else if (wasEnabled && !enabled)
        restored &= systemctl({QStringLiteral("enable"), UNIT_NAME}).succeeded();
    err += "install failed: " + failure + ".\n";
    err += restored ? (wasEnabled ? "Nothing was installed: the host is as it was before.\n"
                                  : "Nothing was installed: the unit is not enabled and the "
                                    "host is as it was before.\n")
                    : "Putting the host back as it was did not fully succeed; see the "
                      "messages above.\n";
    return 1;
}

int uninstall(QByteArray& out, QByteArray& err) {
    bool ok = true;
    bool foreignUnit = false;
    const bool old = oldUnit(foreignUnit).has_value() && !foreignUnit;
    // Disabled, never stopped: the machines the boot started go on running,
    // and the unit (the package's file) stays loaded, so its stop still runs
    // at shutdown and stops each machine by its stop type.
    if (old || QFileInfo::exists(SystemPaths::resolve(unitFile()))) {
        const ToolOutcome run = systemctl({QStringLiteral("disable"), UNIT_NAME});
        if (!run.succeeded()) {
            err += "systemctl disable " + UNIT_NAME.toUtf8() + ": " + run.failure().toUtf8() + '\n';
            ok = false;
        }
    }
    // The drop-in, with the stop time, is kept in /run until then (gone at the next boot).
    bool regular = true;
    const auto dropIn = AdminFiles::readOwnFile(folderOf(dropInFile()), DROP_IN_NAME, regular);
    if (dropIn && regular && isActive()) {
        if (AdminFiles::replaceOwnFile(folderOf(runtimeDropInFile()), DROP_IN_NAME, *dropIn, 0644,
                                       err))
            out += "The boot service still runs: the machines it started go on running and are "
                   "stopped by their stop types when this computer shuts down; from the next "
                   "start on, none starts.\n";
        else
            ok = false;
    }
    ok &= AdminFiles::removeOwnFile(folderOf(dropInFile()), DROP_IN_NAME);
    const QString dropInFolderPath = SystemPaths::resolve(dropInFolder());
    if (QFileInfo(dropInFolderPath).isDir() && !QFileInfo(dropInFolderPath).isSymLink())
        ::rmdir(QFile::encodeName(dropInFolderPath).constData()); // only when empty
    ok &= AdminFiles::removeConfig(out, err) == 0;
    if (old)
        ok &= AdminFiles::removeOwnFile(folderOf(oldUnitFile()), UNIT_NAME);
    ok &= removeOldCopies();
    // In a sandbox this helper's copies stood in for the package's files.
    if (SystemPaths::isSandboxed()) {
        ok &= AdminFiles::removeOwnFile(folderOf(unitFile()), UNIT_NAME);
        const QString lib = SystemPaths::resolve(LIB_FOLDER);
        for (const QString& name : {RUNASUSER, START_SCRIPT, USERS_SCRIPT})
            ok &= AdminFiles::removeOwnFile(lib, name);
        if (QFileInfo(lib).isDir() && !QFileInfo(lib).isSymLink())
            ::rmdir(QFile::encodeName(lib).constData());
    }
    systemctl({QStringLiteral("daemon-reload")});
    if (!ok)
        err += "uninstall: not everything could be removed; see the messages above\n";
    return ok ? 0 : 1;
}

} // namespace AdminInstall
