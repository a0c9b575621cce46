// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

// The program's persistent settings store. The file is BRAMBLET_SETTINGS when
// set; inside a sandbox root, <root>/settings/bramblet.ini; otherwise the
// user's own Bramblet settings (~/.config/Bramblet/Bramblet.ini).
namespace Defaults {

QString settingsFile();

// The value as the store holds it (invalid when the key is absent), for
// readers that check it is what the program wrote.
QVariant loadStored(const QString& key);

// The stored value, or the given default when the key is absent.
bool loadBool(const QString& key, bool defaultValue);
void saveBool(const QString& key, bool value);

// Nothing when the key is absent, so that absence is told apart from a value.
// A hand-written value with commas, which the store splits into a list, comes
// back joined as it was written.
std::optional<QByteArray> loadData(const QString& key);
QByteArray loadData(const QString& key, const QByteArray& defaultValue);
void saveData(const QString& key, const QByteArray& data);

} // namespace Defaults
