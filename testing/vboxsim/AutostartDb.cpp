// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutostartDb.h"

#include "MachineStore.h"
#include "Output.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file sits in the state folder, so it follows whatever MachineStore::stateFolder returns for
// the user.
QString propertiesFile() {
    return MachineStore::stateFolder() + QStringLiteral("/systemproperties.json");
}

// A missing or unreadable file, or text that is not a JSON object, yields an empty object, so path
// then reads as empty.
QJsonObject readProperties() {
    QFile file(propertiesFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// IPRT's status for a failed open, as RTErrConvertFromErrno words it.
QString statusOf(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("VERR_FILE_NOT_FOUND");
    case ENOTDIR:
        return QStringLiteral("VERR_PATH_NOT_FOUND");
    case EACCES:
    case EPERM:
        return QStringLiteral("VERR_ACCESS_DENIED");
    case EROFS:
        return QStringLiteral("VERR_WRITE_PROTECT");
    case EISDIR:
        return QStringLiteral("VERR_IS_A_DIRECTORY");
    default:
        return QStringLiteral("VERR_UNRESOLVED_ERROR");
    }
}

} // namespace

namespace AutostartDb {

// Only the exact value "linux" selects this behaviour; when it is unset or holds anything else,
// count does nothing.
bool linuxFlavour() {
    return qEnvironmentVariable("VBOXSIM_FLAVOUR") == QLatin1String("linux");
}

QString path() {
    return readProperties().value(QStringLiteral("autostartDatabasePath")).toString();
}

// The whole object is read, edited and rewritten, so other keys survive. QSaveFile replaces the
// file only on commit, and an empty path removes the key rather than storing "".
bool setPath(const QString& path) {
    if (!QDir().mkpath(MachineStore::stateFolder())) {
        printError(
            QStringLiteral("Could not create the folder '%1'").arg(MachineStore::stateFolder()));
        return false;
    }
    QJsonObject properties = readProperties();
    if (path.isEmpty())
        properties.remove(QStringLiteral("autostartDatabasePath"));
    else
        properties.insert(QStringLiteral("autostartDatabasePath"), path);
    QSaveFile file(propertiesFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(properties).toJson()) < 0 ||
        !file.commit()) {
        printError(QStringLiteral("Could not write '%1'").arg(propertiesFile()));
        return false;
    }
    return true;
}

// Moves the count in <path>/<user>.start or .stop by one. Example: "2" with add false becomes "1",
// while "1" removes the file. It returns nothing when the flavour is not Linux or when the count
// succeeds.
std::optional<Refusal> count(bool start, bool add, const QString& machineName) {
    if (!linuxFlavour())
        return std::nullopt;
    const QString folder = path();
    const QString kind = start ? QStringLiteral("autostart") : QStringLiteral("autostop");
    // An unset path is refused before any file is touched, and with a different status from the
    // file errors.
    if (folder.isEmpty())
        return Refusal{QStringLiteral("The path to the autostart database is not set"),
                       QStringLiteral("NS_ERROR_FAILURE (0x80004005)")};
    const auto refused = [&](const QString& status) {
        return Refusal{
            (add ? QStringLiteral("Adding machine '%1' to the %2 database failed with %3")
                 : QStringLiteral("Removing machine '%1' from the %2 database failed with %3"))
                .arg(machineName, kind, status),
            QStringLiteral("NS_ERROR_UNEXPECTED (0x8000ffff)")};
    };
    const QString file = folder + QLatin1Char('/') + MachineStore::userName() +
                         (start ? QStringLiteral(".start") : QStringLiteral(".stop"));
    const QByteArray name = QFile::encodeName(file);
    // A missing folder is VERR_PATH_NOT_FOUND, a missing file (on removal)
    // VERR_FILE_NOT_FOUND, as IPRT tells the two apart.
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | (add ? O_CREAT : 0), 0600);
    if (fd < 0) {
        // errno is saved first because stat below may overwrite it.
        const int error = errno;
        struct stat info {};
        // ENOENT alone cannot tell a missing folder from a missing file, so the folder is checked;
        // an existing folder without the file gives VERR_FILE_NOT_FOUND.
        const bool folderThere =
            ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode);
        return refused(error == ENOENT && !folderThere ? QStringLiteral("VERR_PATH_NOT_FOUND")
                                                       : statusOf(error));
    }
    // More than 16 bytes is no count VirtualBox wrote.
    char buffer[17] = {};
    // Asking for one byte more than a count may hold reveals an overlong file; a failed read (size
    // -1) counts as empty.
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    if (size > 16) {
        ::close(fd);
        return refused(QStringLiteral("VERR_FILE_TOO_BIG"));
    }
    // Empty or non-numeric text reads as 0, so adding to it writes 1.
    quint32 machines = QByteArray(buffer, size > 0 ? size : 0).trimmed().toUInt();
    machines = add ? machines + 1 : machines - 1; // wraps below zero, as VirtualBox's does
    // Adding reaches zero only after wrapping from the maximum value.
    if (machines == 0) {
        ::close(fd);
        ::unlink(name.constData());
        return std::nullopt;
    }
    const QByteArray text = QByteArray::number(machines);
    // Truncating and then writing at offset 0 replaces the old text; a short write counts as
    // failure.
    const bool written = ::ftruncate(fd, 0) == 0 &&
                         ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size();
    // errno is read before close can change it.
    const int error = errno;
    ::close(fd);
    if (!written)
        return refused(statusOf(error));
    return std::nullopt;
}

} // namespace AutostartDb

// Returns 2 for usage errors, 1 for a refusal or a write failure, and 0 on success.
int setPropertyCommand(const QStringList& arguments) {
    if (arguments.size() < 2) {
        printError(QStringLiteral("Not enough parameters"));
        return 2;
    }
    if (arguments.size() > 2) {
        printError(QStringLiteral("Incorrect number of parameters"));
        return 2;
    }
    if (arguments[0] != QLatin1String("autostartdbpath")) {
        printError(QStringLiteral("Invalid parameter '%1'").arg(arguments[0]));
        return 2;
    }
    // "null" clears the path; any other text is taken as it is, without a look
    // at the folder: VirtualBox only finds out when it counts a machine.
    const QString value = arguments[1] == QLatin1String("null") ? QString() : arguments[1];
    // Clearing works on any flavour; only a non-empty path needs the Linux flavour.
    if (!value.isEmpty() && !AutostartDb::linuxFlavour()) {
        printComError(QStringLiteral("Cannot set the autostart database path (VERR_NOT_SUPPORTED)"),
                      {QStringLiteral("NS_ERROR_FAILURE (0x80004005)"),
                       QStringLiteral("SystemPropertiesWrap"), QStringLiteral("ISystemProperties"),
                       QStringLiteral("COMSETTER(AutostartDatabasePath)(Bstr(a->argv[1]).raw())"),
                       QStringLiteral("VBoxManageMisc.cpp"), 1125});
        return 1;
    }
    return AutostartDb::setPath(value) ? 0 : 1;
}

int listSystemProperties() {
    // The lines of VirtualBox 7.0 around the ones Bramblet reads, each label
    // padded to the same column.
    const auto line = [](const QString& label, const QString& value) {
        // Example: "API version:" has 12 characters, so it is padded with 21 blanks before "7_0".
        return (label + QLatin1Char(':')).leftJustified(33) + value + QLatin1Char('\n');
    };
    // An empty HOME falls back as well.
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QDir::homePath();
    QString out;
    out += line(QStringLiteral("API version"), QStringLiteral("7_0"));
    out += line(QStringLiteral("Minimum guest RAM size"), QStringLiteral("4 Megabytes"));
    out += line(QStringLiteral("Maximum guest RAM size"), QStringLiteral("2097152 Megabytes"));
    out += line(QStringLiteral("Default machine folder"), home + QStringLiteral("/VirtualBox VMs"));
    out += line(QStringLiteral("Log history count"), QStringLiteral("3"));
    out += line(QStringLiteral("Default frontend"), QString());
    // An unset path prints the padded label with nothing after it.
    out += line(QStringLiteral("Autostart database path"), AutostartDb::path());
    out += line(QStringLiteral("Logging Level"), QStringLiteral("all"));
    printOut(out);
    return 0;
}
