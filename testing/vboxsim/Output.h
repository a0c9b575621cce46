// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Machine.h"

#include <QString>

// Writes the text to standard output as UTF-8, unchanged.
void printOut(const QString& text);

// The program name error lines start with: "VBoxManage" unless set otherwise.
void setToolName(const QString& name);

// One "<tool>: error: <message>" line on standard error.
void printError(const QString& message);

// The three lines VirtualBox prints when a COM call fails: the message, the
// result code with the component that raised it, and the call's context.
struct ComError {
    QString code;      // e.g. "VBOX_E_OBJECT_NOT_FOUND (0x80bb0001)"
    QString component; // e.g. "VirtualBoxWrap"
    QString interface; // e.g. "IVirtualBox"
    QString context;   // the call, e.g. "FindMachine(...)"
    QString sourceFile;
    int line = 0;
};
void printComError(const QString& message, const ComError& error);

// The machine-not-found error for a lookup made in the given source file.
void printMachineNotFound(const QString& nameOrUuid, const QString& context,
                          const QString& sourceFile, int line);

// The session-lock error for a machine that a running VM process holds.
void printMachineLocked(const Machine& machine, const QString& context, const QString& sourceFile,
                        int line);

// The machine's first network adapter's MAC address, 12 hex digits.
QString macAddress(const Machine& machine);

// "showvminfo --machinereadable": one key=value per line in VirtualBox's order.
QString machineReadableInfo(const Machine& machine);

// "showvminfo" without --machinereadable: the human-readable form (abridged).
QString humanReadableInfo(const Machine& machine);
