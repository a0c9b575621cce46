// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "testing/sandbox/TestHelpers.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

// A sandbox root for the VirtualBox tests, under the macOS profile: the
// simulated VBoxManage (as VirtualBox for macOS) sits at the tool's path, the current user's
// machines are kept in <root>/state, new machines go to <root>/VMs and the command log to
// <root>/logs. Restores the process's sandbox root and environment when destroyed.
class VBoxTestRoot {
public:
    VBoxTestRoot();
    ~VBoxTestRoot();
    VBoxTestRoot(const VBoxTestRoot&) = delete;
    VBoxTestRoot& operator=(const VBoxTestRoot&) = delete;

    bool isValid() const { return m_valid; }
    QString root() const { return m_dir.path(); }
    QString vmFolder() const { return root() + "/VMs"; }

    // Runs the simulator directly, as the current user.
    ProcessRun sim(const QStringList& arguments) const;
    // Creates and registers a machine in vmFolder(); its UUID.
    QString createVM(const QString& name) const;

    // Replaces the tool with a stand-in that records each call's arguments and
    // prints the text given for its first argument ("list", "showvminfo", ...).
    void useStub(const QMap<QString, QString>& outputByCommand);
    // The recorded calls, each as its argument list.
    QList<QStringList> stubCalls() const;

    // The entries of the command log, in order.
    QStringList logEntries() const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    ScopedEnv m_simHome;
    ScopedEnv m_noLogDir{"BRAMBLET_LOG_DIR", std::nullopt};
};
