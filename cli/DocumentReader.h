// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The text of a document for `apply`, read as a JSON object. Refused, with the
// byte where it went wrong: text that is not JSON, a raw control character in
// a string (JSON wants them escaped), a key given twice in one object (a JSON
// reader keeps the last one silently, so an edit that repeats a key would go
// unnoticed), and anything but an object at the top. The reading is bounded by
// the text's length and nesting alone: every step moves on or stops.
namespace DocumentReader {

// The object; nothing after setting `error` (a phrase without the source's name).
std::optional<QJsonObject> read(const QByteArray& text, QString* error);

// Only the checks JSON parsers leave out (control characters, keys given
// twice), on any bytes; empty when none fails. Text that is not JSON ends the
// check without a finding.
QString strictnessError(const QByteArray& text);

} // namespace DocumentReader
