// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/StartupAlert.h"

#include "support/SystemPaths.h"
#include "support/Text.h"
#include "ui/qt/PlainText.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

void runStartupAlert(const QString& message, const QString& informative, const QString& button) {
    // The texts are written and flushed before the modal alert blocks. They therefore reach
    // standard error at once.
    std::fprintf(stderr, "Bramblet: %s. %s\n", qPrintable(Text::visible(message)),
                 qPrintable(Text::visible(informative)));
    std::fflush(stderr);

    QMessageBox alert;
    alert.setObjectName(QStringLiteral("startup_alert"));
    alert.setWindowTitle(QStringLiteral("Bramblet"));
    alert.setIcon(QMessageBox::Warning);
    alert.setText(message);
    alert.setInformativeText(informative);
    showPlainText(alert);
    QPushButton* only = alert.addButton(button, QMessageBox::AcceptRole);
    // The only button is both default and escape button, so Return and Escape each dismiss the
    // alert.
    alert.setDefaultButton(only);
    alert.setEscapeButton(only);
    if (SystemPaths::isSandboxed() && qEnvironmentVariable("BRAMBLET_DISMISS_ALERTS") == "1")
        QTimer::singleShot(0, only, &QPushButton::click);
    alert.exec();
}
