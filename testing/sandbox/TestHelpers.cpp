// SPDX-License-Identifier: GPL-3.0-or-later

#include "testing/sandbox/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <pwd.h>

// An unreadable file and an empty one both give empty text.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeFile(const QString& path, const QString& text) {
    // The mkpath result is not checked; a failure there shows up as the open failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    // A short write returns false but may leave part of the file written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool writeExecutable(const QString& path, const QString& text) {
    // Permissions are set only after the content is written whole: 0755.
    return writeFile(path, text) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
}

// m_wasSet is kept apart because qgetenv gives empty bytes for both an unset variable and an empty
// one. The destructor needs it to unset rather than set empty.
ScopedEnv::ScopedEnv(const char* name, const std::optional<QString>& value)
    : m_name(name), m_saved(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name)) {
    if (value)
        qputenv(name, value->toLocal8Bit());
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_wasSet)
        qputenv(m_name.constData(), m_saved);
    else
        qunsetenv(m_name.constData());
}

ProcessRun runProcess(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // With input closed, a child that reads standard input sees its end instead of waiting.
    process.closeWriteChannel();
    ProcessRun run;
    // Waits without a time limit. It returns false when the program could not be started, leaving
    // status -1 and no output.
    if (!process.waitForFinished(-1))
        return run;
    // A crash counts as -1, whatever code the process object reports.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The name is "brt" and 8 zero-padded hex digits of a random number; for example, 0x1a2b gives
// brt00001a2b. m_created is set only when useradd exits 0. So the destructor deletes only a user
// this object made.
ThrowawayUser::ThrowawayUser(const QStringList& useraddOptions)
    : m_name(QStringLiteral("brt%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                         QLatin1Char('0'))) {
    m_created = runProcess("useradd", useraddOptions + QStringList{m_name}).exitCode == 0;
}

ThrowawayUser::~ThrowawayUser() {
    if (m_created)
        runProcess("userdel", {"-r", m_name});
}

QString ThrowawayUser::home() const {
    // Looked up on every call; empty when the account has no entry.
    const passwd* entry = getpwnam(m_name.toLocal8Bit().constData());
    return entry ? QString::fromLocal8Bit(entry->pw_dir) : QString();
}

uid_t ThrowawayUser::uid() const {
    const passwd* entry = getpwnam(m_name.toLocal8Bit().constData());
    // 0 when the account has no entry.
    return entry ? entry->pw_uid : 0;
}
