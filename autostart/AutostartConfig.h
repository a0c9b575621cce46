// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/TrustedFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// One user's entry in the autostart policy. Each part is written to the
// configuration file only when the administrator set it.
struct user_attrib {
    // The user's own permission; none: the default policy applies.
    std::optional<bool> allowed = std::nullopt;
    // Seconds VirtualBox's autostart service waits before starting this user's
    // machines (0 to maxStartupDelay); none: no wait.
    std::optional<int> startup_delay = std::nullopt;

    bool isEmpty() const { return !allowed && !startup_delay; }
};

// The system autostart policy, its persistence, and the configuration file it
// renders to. Where the boot service's files go is the host profile's (host/);
// putting them in place is the installers' (installers/).
class AutostartConfig {
public:
    AutostartConfig();

    // The host's one policy (autostart/StoredPolicy.h).
    void load();
    // Writes it with administrator rights; false, with why in `error`, when
    // it could not be written (the policy stays as it was).
    bool save(QString* error = nullptr);
    bool isInstalled() const;
    QString renderConfig() const;
    // Whether a configuration file's text is one this program rendered (it
    // starts with the program's header), as opposed to one written by hand.
    static bool isRenderedConfig(const QByteArray& text);

    // The longest start delay a user can be given, in seconds.
    static constexpr int maxStartupDelay = 3600;
    // The administrator's choice for one part of a user's entry (none clears
    // it) replaces an entry stored for them that could not be read; an entry
    // left with nothing set is removed, so the user is written as if never
    // touched.
    void setUserAllowed(const QString& user, std::optional<bool> allowed);
    void setStartupDelay(const QString& user, std::optional<int> seconds);

    // VirtualBox's autostart service reads only keys of ASCII letters, digits,
    // '_' and '.'; a user name outside that set is left out of the file.
    static bool isReadableUserName(const QString& user);
    // The users of m_users left out of the file, sorted.
    QStringList unreadableUserNames() const;

    // The installed configuration file's text, opened without following a link
    // or blocking, at most kConfigBytes: `missing` when nothing is there; the
    // error when it is no regular file (a FIFO, a folder) or larger.
    TrustedFile::Read installedConfigText() const;
    static constexpr qint64 kConfigBytes = 4 << 20;

    // Whether an installed piece is there; a dangling link counts.
    static bool entryExists(const QString& path);
    // The host's installed paths, in the order isInstalled tests them (resolved).
    QStringList installedPaths() const;
    // The configuration file, as a system path.
    QString configFile() const { return m_config_path + QLatin1Char('/') + m_config_name; }

    bool m_default_policy = false;
    QMap<QString, user_attrib> m_users;
    // What load found in the settings but could not read, kept for save: user
    // entries as stored, a whole user_settings value that is no JSON object,
    // a default policy that is neither true nor false.
    QJsonObject m_unreadable_users;
    std::optional<QByteArray> m_unreadable_settings;
    std::optional<QString> m_unreadable_policy;
    bool m_allow_overruled = false;
    // Why the host's policy file is not used (StoredPolicy::refused): then
    // save stores nothing over it.
    std::optional<QString> m_policy_refused;
    // What the loaded policy was based on (policyBasis), the default policy as
    // loaded, and the users whose entries were set since: a save that finds
    // the file changed meanwhile loads it again and sets these once more.
    QString m_policy_basis;
    bool m_loaded_default = false;
    QSet<QString> m_touched_users;

    QStringList m_exception_list;

    const QString m_config_path = QStringLiteral("/etc/vbox");
    const QString m_config_name = QStringLiteral("autostart.cfg");
    // The launch daemon's layout on a macOS host (host/MacOSHost.cpp installs it).
    const QString m_application_support = QStringLiteral("/Library/Application Support/Bramblet");
    const QString m_launch_daemons = QStringLiteral("/Library/LaunchDaemons");
    const QString m_launch_plist = QStringLiteral("org.virtualbox.vboxautostart.plist");
    const QString m_launch_label = QStringLiteral("org.virtualbox.vboxautostart");
    const QString m_launch_sh = QStringLiteral("VBoxAutostartDarwin.sh");
    const QString m_launch_vms = QStringLiteral("vmvolumes");
};
