// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-askpass [PROMPT]
//
// sudo runs this program (as SUDO_ASKPASS) to ask the administrator for the
// password. It shows a password dialog and writes what was typed, followed by a
// line feed, to its standard output, which sudo reads; nothing else ever sees
// the password. Cancelling exits with status 1, which sudo takes as a refusal.

#include "support/Translations.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bramblet"));
    // In the administrator's language, as the window that asked. The resources
    // are found from the bundle, two folders above this helper
    // (<bundle>/libexec/bramblet) unless the window named it.
    if (qEnvironmentVariableIsEmpty("BRAMBLET_BUNDLE"))
        qputenv("BRAMBLET_BUNDLE",
                QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."))
                    .toLocal8Bit());
    installTranslations(app);

    const QString intro = QCoreApplication::translate(
        "Bramblet", "Bramblet needs administrator rights to make this change.");
    const QString prompt = argc > 1 ? QString::fromLocal8Bit(argv[1]).trimmed()
                                    : QCoreApplication::translate("Bramblet", "Password:");

    bool accepted = false;
    QString password = QInputDialog::getText(
        nullptr, QCoreApplication::translate("Bramblet", "Administrator Rights"),
        intro + QStringLiteral("\n\n") + prompt, QLineEdit::Password, QString(), &accepted);
    if (!accepted)
        return 1;

    QByteArray bytes = password.toUtf8();
    password.fill(QLatin1Char('\0'));
    bytes.append('\n');
    const bool written =
        std::fwrite(bytes.constData(), 1, bytes.size(), stdout) == std::size_t(bytes.size()) &&
        std::fflush(stdout) == 0;
    bytes.fill('\0');
    return written ? 0 : 1;
}
