// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "privileged/PrivilegeMechanism.h"

#include <QString>
#include <memory>
#include <optional>

// How the window obtains administrator rights. Whether a polkit agent runs in
// the session cannot be asked directly (its registration is polkit's own), so
// a graphical session, where desktops start one, stands for it: with pkexec
// and Bramblet's polkit action installed, the window asks through polkit;
// otherwise through sudo and its own password dialog. The command line keeps
// sudo (makeDefaultMechanism).
enum class PrivilegeKind { Direct, Pkexec, Sudo };

struct PrivilegeFacts {
    bool root = false;
    bool sandboxDirect = false;    // a sandbox root with BRAMBLET_PRIVILEGES=direct (the demo)
    bool graphicalSession = false; // DISPLAY or WAYLAND_DISPLAY
    bool pkexecReady = false;      // pkexec, the helper and the action naming it
};

PrivilegeKind windowPrivilegeKind(const PrivilegeFacts& facts);

// Whether the polkit action file's text names `helper` as the program pkexec
// runs under it (org.freedesktop.policykit.exec.path).
bool actionNamesHelper(const QByteArray& actionFile, const QString& helper);

// The helper pkexec would run under Bramblet's action, when pkexec, the helper
// beside this program and an installed action naming that helper are all there.
struct PkexecSetup {
    QString pkexec;
    QString helper;
};
std::optional<PkexecSetup> pkexecSetup();

// The window's mechanism, by windowPrivilegeKind on this process's facts.
std::unique_ptr<PrivilegeMechanism> makeWindowMechanism();
