// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QString>

// The informative label is found by Qt's own object name and is absent until it has text; then
// only the main text is made plain.
void showPlainText(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return text; // no tooltip
    // The style makes the tooltip keep the text's spaces and line breaks, since it is still shown
    // as rich text.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}
