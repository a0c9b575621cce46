// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/UpdateAlert.h"

#include "support/AppInfo.h"

#include <QLabel>
#include <QMessageBox>

QMessageBox* showUpdateCheckResult(const UpdateCheckResult& result, QWidget* parent) {
    // The box deletes itself when closed. open() returns at once, so the pointer is only good
    // while the box is shown.
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("update_check_result"));
    box->setWindowTitle(localized("Software Update"));
    // The message may name a version taken from the feed: outside text.
    box->setText(result.message.toHtmlEscaped());
    box->setIcon(result.kind == UpdateCheckResult::Kind::Failed ? QMessageBox::Warning
                                                                : QMessageBox::Information);
    // Escaping keeps any markup in the feed's texts shown as plain characters under the rich-text
    // format.
    QString details = result.informative.toHtmlEscaped();
    if (result.kind == UpdateCheckResult::Kind::UpdateAvailable && !result.link.isEmpty()) {
        // The feed's link is outside input: escaped, and only http(s) reaches here.
        const QString href = QString::fromUtf8(result.link.toEncoded()).toHtmlEscaped();
        // The link is added only for an available update with a non-empty URL. The href uses the
        // encoded form, and the visible text uses the display form.
        details += QStringLiteral("<br><br>") + localized("Get it here:").toHtmlEscaped() +
                   QStringLiteral(" <a href=\"") + href + QStringLiteral("\">") +
                   result.link.toDisplayString().toHtmlEscaped() + QStringLiteral("</a>");
    }
    box->setTextFormat(Qt::RichText);
    box->setInformativeText(details);
    // The informative label is found by its object name inside QMessageBox. When it is found, its
    // link opens in the system browser; when absent, the label keeps Qt's own flags.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        label->setOpenExternalLinks(true);
    }
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
    return box;
}
