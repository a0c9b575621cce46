// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Translations.h"

#include "support/BundlePaths.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <memory>

// The translator is held in a unique_ptr, so a failed load deletes it. On success the application
// becomes its parent and owner before it is released to installTranslator. The file is picked for
// the current locale with prefix "bramblet" and separator "_".
bool installTranslations(QCoreApplication& app) {
    const auto folder = Path::resourcePath(QStringLiteral("translations"), QString());
    if (!folder)
        return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(), QStringLiteral("bramblet"), QStringLiteral("_"), *folder))
        return false;
    translator->setParent(&app);
    return QCoreApplication::installTranslator(translator.release());
}
