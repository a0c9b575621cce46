// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "testing/sandbox/TestSandbox.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

// What one run of bramblet-cli did.
struct CliRun {
    int code = -1;
    QString out;
    QString err;

    QJsonDocument json() const { return QJsonDocument::fromJson(out.toUtf8()); }
};

// A sandbox root with two users of the simulated VirtualBox, and a way to run
// the built bramblet-cli in it as a separate process.
class CliTest : public ::testing::Test {
protected:
    explicit CliTest(const QString& host = QStringLiteral("macos")) : sandbox({}, host) {}

    void SetUp() override {
        ASSERT_TRUE(sandbox.isValid());
        sandbox.setUsers({QStringLiteral("alice"), QStringLiteral("bob")});
    }

    // Runs bramblet-cli with the test process's environment (which points at the
    // sandbox), changed by `env` when given. Standard input is closed at once.
    // Lines are not wrapped (COLUMNS=1000) unless `env` holds COLUMNS.
    CliRun cli(const QStringList& arguments,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) const;

    // Runs bramblet-cli on a pseudo-terminal, typing `input`; out holds all it showed.
    CliRun cliOnTerminal(const QStringList& arguments, const QByteArray& input) const;

    // A machine of the user in the given state, with the given autostart values.
    QString machine(const QString& user, const QString& name, bool autostart = false, int delay = 0,
                    const QString& state = QStringLiteral("poweroff"));

    // The settings file path VirtualBox reports for the machine, without quotes.
    QString settingsFileOf(const QString& user, const QString& name) const;

    // Replaces the VirtualBox tool with a script that ignores "modifyvm".
    void makeModifyvmIgnored();

    TestSandbox sandbox;
};
