// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "testing/sandbox/TestHelpers.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

// A throwaway sandbox root for tests that drive the program against the
// simulated VirtualBox without touching the real system, under one host
// profile (macOS unless told otherwise):
//   <root>/Applications/VirtualBox.app/Contents/MacOS/VBoxManage  the simulator
//                                     (macOS; <root>/usr/bin/VBoxManage on Linux)
//   <root>/Applications/VirtualBox.app/Contents/MacOS/VBoxAutostart  the same
//                      (macOS; <root>/usr/lib/virtualbox/VBoxAutostart on Linux)
//   <root>/home/<user>/.vboxsim                                    each user's machines
//   <root>/bundle/libexec/bramblet/runasuser   stand-in: selects the user's machines
//   <root>/bundle/share/bramblet/vboxusers.sh  prints the users given to setUsers
//   <root>/usr/sbin/chown, <root>/bin/launchctl stand-ins that record their calls
//   <root>/bin/chown, <root>/usr/bin/systemctl  the same for Linux; systemctl
//       keeps enable/disable as the wants link and answers is-enabled from it
// Construction points SystemPaths, BRAMBLET_BUNDLE and BRAMBLET_SETTINGS at it
// and grants administrator rights directly; destruction restores the process.
class TestSandbox {
public:
    explicit TestSandbox(const QStringList& users = {},
                         const QString& host = QStringLiteral("macos"));
    ~TestSandbox();
    TestSandbox(const TestSandbox&) = delete;
    TestSandbox& operator=(const TestSandbox&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString bundle() const;
    QString userHome(const QString& user) const;

    // Replaces what the users script prints.
    void setUsers(const QStringList& users);

    // Runs the simulator as the given user (VirtualBox's build for the
    // sandbox's host); returns standard output.
    QString vbox(const QString& user, const QStringList& arguments, int* exitCode = nullptr) const;
    // Creates and registers a machine; returns its UUID.
    QString createVM(const QString& user, const QString& name, const QString& baseFolder = {});
    void setState(const QString& user, const QString& machine, const QString& state);
    // On Linux, sets the user's autostart database path first when unset.
    void setAutostart(const QString& user, const QString& machine, bool on, int delay);
    // The autostart database path VirtualBox (Linux) holds for the user; empty: unset.
    QString databasePath(const QString& user) const;
    // The machine's values as VirtualBox now holds them: showvminfo's
    // machine-readable keys, each value as printed (text in its quotes).
    QMap<QString, QString> vmInfo(const QString& user, const QString& machine) const;

    // What the chown and launchctl stand-ins were asked, one call per line.
    QString chownCalls() const;
    QString launchctlCalls() const;
    QString systemctlCalls() const;

private:
    QTemporaryDir m_dir;
    QString m_host;
    std::optional<ScopedEnv> m_bundle;
    std::optional<ScopedEnv> m_settings;
    std::optional<ScopedEnv> m_privileges;
};
