// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testing/sandbox/TestHelpers.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// How one run of the helper went.
struct HelperRun {
    int code = -1;
    QString out;
    QByteArray rawOut;
    QString err;
    qint64 milliseconds = 0;
};

// A sandbox root of the Linux host for the helper: /etc/vbox, a systemctl
// stand-in that appends its arguments to <root>/systemctl.calls (and fails
// for the action named in <root>/systemctl.fails; the unit is enabled while
// <root>/enabled exists, active while <root>/active does), and the build tree
// as the helper's bundle.
class AdminTest : public ::testing::Test {
protected:
    void SetUp() override;

    QString root() const { return m_dir.path(); }
    QString path(const QString& absolute) const { return root() + absolute; }

    // Runs the helper with `arguments`, `input` on its standard input.
    HelperRun helper(const QStringList& arguments, const QByteArray& input = {}) const;

    // The systemctl calls so far, one "ARG ARG" line each.
    QStringList systemctlCalls() const;

    // Every entry beneath the root with its size and mode, to tell that a run
    // changed nothing.
    QStringList listing() const;

    // Bramblet's rendered configuration (its header, then one line).
    static QByteArray renderedConfig(const QByteArray& line = "default_policy = deny\n");

    QTemporaryDir m_dir{QDir::tempPath() + "/bramblet-admin-test-XXXXXX"};
};
