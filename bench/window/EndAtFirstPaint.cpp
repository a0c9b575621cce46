// SPDX-License-Identifier: GPL-3.0-or-later

// The driver of the reference windows in bench/window.sh: nothing to do but
// end the program once its first frame is drawn.

#include "EventLoopProbe.h"

void driveWindow(EventLoopProbe& probe) {
    probe.setTick([&probe] {
        if (probe.painted())
            probe.finish(0);
    });
}
