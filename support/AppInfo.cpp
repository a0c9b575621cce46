// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/AppInfo.h"

#include <QCoreApplication>

QString appVersionName() {
    // BRAMBLET_VERSION must expand to a string literal set when building, because QStringLiteral
    // takes it as written.
    return QStringLiteral(BRAMBLET_VERSION);
}

QString appLicence() {
    return QStringLiteral("GPL-3.0-or-later");
}

QString appLicenceText() {
    return QStringLiteral("Copyright (C) 2026 the Bramblet developers\n"
                          "Licence GPL-3.0-or-later: GNU GPL version 3 or later "
                          "<https://www.gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and pass it on.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}

// The body is empty, so callers may call it on every start.
void relaunchTranslocated() {}

QString localized(const char* englishText) {
    // Looked up in the "Bramblet" translation context. QCoreApplication::translate gives back the
    // English text when no installed translator has it.
    return QCoreApplication::translate("Bramblet", englishText);
}
