// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "privileged/PrivilegeMechanism.h"
#include "testing/sandbox/TestHelpers.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// Grants every request, records each command text and runs /bin/true instead,
// so nothing on the system is touched. `onCommand` sees each text as it comes.
class RecordingMechanism : public PrivilegeMechanism {
public:
    explicit RecordingMechanism(QStringList* commands,
                                std::function<void(const QString&)> onCommand = {})
        : m_commands(commands), m_onCommand(std::move(onCommand)) {}
    bool requestRights(bool) override { return true; }
    bool launch(const QByteArray& tool, const QList<QByteArray>& arguments,
                ChildProcess& child) override;

private:
    QStringList* m_commands;
    std::function<void(const QString&)> m_onCommand;
};

// A bundle folder laid out as the program expects: the launch daemon files
// the program ships, and a runasuser stand-in that appends the user it was given
// to <bundle>/runasuser.calls and runs the command line as the current user.
// BRAMBLET_BUNDLE points at it while the object lives.
class TestBundle {
public:
    explicit TestBundle(const QString& folder, bool withRunasuser = true);
    QString root() const { return m_root; }
    QString runasuser() const;
    QString plist() const;
    QString script() const;
    QString runasuserCalls() const { return readFile(m_root + "/runasuser.calls"); }

private:
    QString m_root;
    ScopedEnv m_env;
};

// A sandbox root whose path holds a blank and a single quote, under the macOS
// host profile, with the system's /Library/LaunchDaemons folder and stand-ins
// for the tools Linux lacks: <root>/usr/sbin/chown and <root>/bin/launchctl
// append their arguments to <root>/chown.calls and <root>/launchctl.calls.
// Settings and logs live inside it; commands run as the current user (the
// direct mechanism).
class AutostartSandbox {
public:
    AutostartSandbox();
    ~AutostartSandbox();
    AutostartSandbox(const AutostartSandbox&) = delete;
    AutostartSandbox& operator=(const AutostartSandbox&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString path(const QString& absolutePath) const { return root() + absolutePath; }
    QStringList chownCalls() const;
    QStringList launchctlCalls() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedEnv> m_settings;
    std::unique_ptr<ScopedEnv> m_logs;
    ScopedEnv m_host{"BRAMBLET_HOST", QStringLiteral("macos")};
};
