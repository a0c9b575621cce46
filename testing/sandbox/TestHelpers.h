// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

// Small helpers the tests share: files, scripts, the environment and child
// processes.

// The file's text; empty when it cannot be read.
QString readFile(const QString& path);
// Writes the text as UTF-8, creating the parent folders; false on any failure.
bool writeFile(const QString& path, const QString& text);
// writeFile, then rwxr-xr-x so any user may run it (stand-ins for system tools).
bool writeExecutable(const QString& path, const QString& text);

// Sets an environment variable (or unsets it, for std::nullopt) for the life
// of the object, then restores it as it was.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QString>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

// What one run of a program did; exitCode is -1 when it did not exit normally.
struct ProcessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end with standard input closed.
ProcessRun runProcess(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// A user that exists only for one test (made with useradd and the given
// options); removed with its home folder. Needs root.
class ThrowawayUser {
public:
    explicit ThrowawayUser(const QStringList& useraddOptions = {"-m", "-s", "/bin/sh"});
    ~ThrowawayUser();
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    bool created() const { return m_created; }
    const QString& name() const { return m_name; }
    QString home() const;
    uid_t uid() const;

private:
    QString m_name;
    bool m_created = false;
};
