// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ToolTimeout.h"

#include "support/Defaults.h"

namespace ToolTimeout {

int seconds(int defaultSeconds) {
    const auto stored = Defaults::loadData(QStringLiteral("tool_timeout_seconds"));
    if (!stored)
        return defaultSeconds;
    bool ok = false;
    // Whitespace around the number is ignored, so " 90 " gives 90. "0", "-5" and "1.5" fall back
    // to the default.
    const int value = stored->trimmed().toInt(&ok, 10);
    return ok && value > 0 ? value : defaultSeconds;
}

} // namespace ToolTimeout
