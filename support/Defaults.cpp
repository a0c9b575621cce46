// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Defaults.h"

#include "support/SystemPaths.h"

#include <QDir>
#include <QSettings>

namespace Defaults {

// The path is worked out again on every call, so a change of BRAMBLET_SETTINGS or of the sandbox
// root takes effect at the next read or write. A relative BRAMBLET_SETTINGS is made absolute
// against the current folder. With neither set, QSettings names the user-scope INI file for
// organization and application "Bramblet", whether or not that file exists yet.
QString settingsFile() {
    const QString configured = qEnvironmentVariable("BRAMBLET_SETTINGS");
    if (!configured.isEmpty())
        return QDir(configured).absolutePath();
    if (SystemPaths::isSandboxed())
        return SystemPaths::sandboxRoot() + QStringLiteral("/settings/bramblet.ini");
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Bramblet"),
                     QStringLiteral("Bramblet"))
        .fileName();
}

namespace {

// Each lookup opens the file through a new QSettings. An invalid QVariant is how every reader
// below tells that the key is absent.
QVariant storedValue(const QString& key) {
    return QSettings(settingsFile(), QSettings::IniFormat).value(key);
}

} // namespace

QVariant loadStored(const QString& key) {
    return storedValue(key);
}

bool loadBool(const QString& key, bool defaultValue) {
    const QVariant value = storedValue(key);
    return value.isValid() ? value.toBool() : defaultValue;
}

void saveBool(const QString& key, bool value) {
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

std::optional<QByteArray> loadData(const QString& key) {
    const QVariant value = storedValue(key);
    if (!value.isValid())
        return std::nullopt;
    // QSettings reads an unquoted INI value that has commas as a string list. Joining with ", "
    // turns a list of "a" and "b" back into "a, b".
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", ")).toUtf8();
    return value.toByteArray();
}

// The default applies only to an absent key; a key that is present but empty gives empty data.
QByteArray loadData(const QString& key, const QByteArray& defaultValue) {
    return loadData(key).value_or(defaultValue);
}

void saveData(const QString& key, const QByteArray& data) {
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, data);
    settings.sync();
}

} // namespace Defaults
