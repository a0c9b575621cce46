// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/StartDelay.h"

namespace StartDelay {

// Both tests are strict and the VirtualBox limit is checked first: 5000000000 s gets the
// VirtualBox message, 7200 s the message naming the 9000 s bound, and exactly 3600 s returns
// empty.
QString warning(qint64 seconds) {
    if (seconds > virtualBoxMax)
        return QStringLiteral("its start delay of %1 s is more than VirtualBox can hold (%2 s)")
            .arg(seconds)
            .arg(virtualBoxMax);
    if (seconds > longDelay)
        return QStringLiteral("its start delay of %1 s is more than an hour: the boot service ends "
                              "each user's start after %2 s, and a machine not started by then "
                              "is not started")
            .arg(seconds)
            .arg(userStartBound);
    return {};
}

} // namespace StartDelay
