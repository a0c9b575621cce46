// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QCoreApplication;

// Installs the translation of Bramblet's texts for the user's language, from
// the "translations" folder among the program's resources
// (share/bramblet/translations/bramblet_<language>.qm). Without one the
// English texts are shown. True when a translation was installed.
bool installTranslations(QCoreApplication& app);
