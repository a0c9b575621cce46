// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/AppInfo.h"

#include <QCoreApplication>

QString appVersionName() { return QStringLiteral(BRAMBLET_VERSION); }

void relaunchTranslocated() {}

QString localized(const char* englishText) {
    return QCoreApplication::translate("Bramblet", englishText);
}
