#include "ui/qt/TextSize.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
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
    const QFontMetricsF metrics(measured);

    if (text.isEmpty())
        return {0, 0};
    QStringList lines = text.split(u'\n');
    if (text.endsWith(u'\n'))
        lines.removeLast();
    qreal width = 0;
    for (const QString& line : lines)
        width = qMax(width, metrics.horizontalAdvance(line));
    // Lines follow each other at the line spacing; the last one needs only
    // its own height.
    const qreal height = (lines.size() - 1) * metrics.lineSpacing() + metrics.height();
    return {std::ceil(width), std::ceil(height)};
}
