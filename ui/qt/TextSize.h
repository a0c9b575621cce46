// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <optional>

// The system font at the given point size.
QFont systemFontOfSize(double pointSize);

// The size `text` takes when drawn in `font` (the system font when none is
// given) at `pointSize`: one line per line of the text, a final "\n" ending
// the last line rather than starting a new one. Width is the widest line.
QSizeF textSize(const QString& text, double pointSize, std::optional<QFont> font = std::nullopt,
                bool antialias = true);
