// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/ChildProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// How administrator rights are obtained and a program started with them. The
// privileged execution layer talks only to this, so tests and the demo can put
// in one that grants, refuses, cancels or records.
class PrivilegeMechanism {
public:
    virtual ~PrivilegeMechanism() = default;

    // Asks for the administrator right. A non-interactive request never shows a
    // dialog; an interactive one may ask the administrator. True when granted.
    virtual bool requestRights(bool interactive) = 0;

    // Starts `tool` with `arguments` (argv[1] onwards) with administrator rights.
    // On success fills `child` (the process to wait for, leading a process
    // group of its own, and the reading ends of its standard output and
    // standard error, which the caller closes) and returns true.
    virtual bool launch(const QByteArray& tool, const QList<QByteArray>& arguments,
                        ChildProcess& child) = 0;

    // Asked after every launched run, however it ended: takes out of `outcome`
    // what the launcher added to the command's own output, and tells whether
    // the launcher (sudo, pkexec) refused to run the command: its message then,
    // nothing when the command ran or may have run. A refused command may be
    // run again, so a refusal must be certain that nothing of it ran.
    virtual std::optional<QString>
    refusal(const QByteArray& tool, const QList<QByteArray>& arguments, ToolOutcome& outcome) {
        (void)tool;
        (void)arguments;
        (void)outcome;
        return std::nullopt;
    }

    // The text an interactive request shows; empty means the mechanism's own.
    virtual void setPrompt(const QByteArray& prompt) { (void)prompt; }

    // True when the launcher asks the administrator for a command by itself: a
    // command it refused was already asked about, so it is not asked again.
    virtual bool commandsAsk() const { return false; }

    // Why nothing ran when the rights were not granted, and what to do.
    virtual QString refusedRights() const { return QStringLiteral("administrator rights refused"); }

    // Told how a start of the helper's session ended when it ended before its
    // first answer (pkexec's exit status and message), so refusedRights can
    // say what happened rather than call it a refusal.
    virtual void sessionFailed(int exitStatus, const QString& error) {
        (void)exitStatus;
        (void)error;
    }
};

// Whether the program is the privileged helper (bramblet-admin), the only one
// the sudo and pkexec mechanisms start.
bool isAdminHelper(const QByteArray& tool);

// What the window says, once, when no polkit agent can ask for the rights.
QString noAgentMessage();

// A display to show a dialog on (X11 or Wayland).
bool hasGraphicalSession();

// Starts the program as the current user (spawnChild). The building block for
// mechanisms that need no password.
bool launchDirect(const QByteArray& tool, const QList<QByteArray>& arguments, ChildProcess& child);

// Already root: rights are granted and commands run directly.
std::unique_ptr<PrivilegeMechanism> makeDirectMechanism();
// Not root: sudo, non-interactive validation first, then (in a graphical
// session) the askpass dialog; sudo's credential cache keeps the right. It
// starts only the privileged helper, which announces on standard error that it
// started, so a run that sudo refused is told apart from one that failed by
// itself. When
// `adviseSudo`, a refusal says to run the command again with sudo (a terminal's
// way to the rights).
std::unique_ptr<PrivilegeMechanism> makeSudoMechanism(bool adviseSudo = false);
// polkit: each operation runs as "pkexec HELPER OPERATION ARGUMENT...", HELPER
// being the program Bramblet's polkit action names; the first request asks
// through "pkexec HELPER --check". The window keeps one helper session open
// instead (Authorise::setSessionMode), so it asks once.
std::unique_ptr<PrivilegeMechanism> makePkexecMechanism(const QString& pkexec,
                                                        const QString& helper);
// What the process uses unless told otherwise (the command line): direct when
// running as root, sudo advising sudo otherwise. With a sandbox root and
// BRAMBLET_PRIVILEGES=direct (the demo), commands run directly as the current
// user. The window chooses its own (privileged/PrivilegeChoice.h).
std::unique_ptr<PrivilegeMechanism> makeDefaultMechanism();

// Opaque authorization reference of the C-level layer.
struct AuthorizationOpaque;
using AuthorizationRef = AuthorizationOpaque*;
