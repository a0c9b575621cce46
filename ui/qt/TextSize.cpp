// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/TextSize.h"

#include <QFontDatabase>
#include <QTextDocument>
#include <QTextOption>
#include <cmath>

QFont systemFontOfSize(double pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

QSizeF textSize(const QString& text, double pointSize, std::optional<QFont> font, bool antialias) {
    QFont measured = font.value_or(systemFontOfSize(pointSize));
    if (pointSize > 0)
        measured.setPointSizeF(pointSize);
    measured.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);

    if (text.isEmpty())
        return {0, 0};
    QString lines = text;
    if (lines.endsWith(u'\n'))
        lines.chop(1);
    // Laid out as a text view lays it out: the line advance of the font's
    // metrics alone (lineSpacing) can be smaller than a text view's lines,
    // and a view sized by it would cut off the last line.
    QTextDocument document;
    document.setDefaultFont(measured);
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    document.setPlainText(lines);
    return {std::ceil(document.idealWidth()), std::ceil(document.size().height())};
}
