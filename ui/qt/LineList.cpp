#include "ui/qt/LineList.h"

#include "ui/qt/PlainText.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

LineList::LineList(const QStringList& lines, QWidget* parent) : QWidget(parent), m_lines(lines) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int LineList::rowHeight() const {
    return fontMetrics().lineSpacing();
}

int LineList::rowAt(const QPoint& point) const {
    if (point.y() < 0 || point.x() < 0 || point.x() >= width())
        return -1;
    const int row = point.y() / rowHeight();
    return row < m_lines.size() ? row : -1;
}

QString LineList::shownText(int row) const {
    return fontMetrics().elidedText(m_lines.value(row), Qt::ElideRight, width());
}

QString LineList::toolTipFor(int row) const {
    const QString line = m_lines.value(row);
    return shownText(row) == line ? QString() : line;
}

int LineList::naturalWidth() const {
    int widest = 0;
    for (const QString& line : m_lines)
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    return widest;
}

QSize LineList::sizeHint() const {
    return QSize(naturalWidth(), rowHeight() * static_cast<int>(m_lines.size()));
}

QSize LineList::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

bool LineList::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString full = toolTipFor(rowAt(help->pos()));
    if (full.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), plainToolTip(full), this);
    }
    return true;
}

void LineList::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int height = rowHeight();
    const int first = std::max(0, event->rect().top() / height);
    const int last =
        std::min(static_cast<int>(m_lines.size()) - 1, event->rect().bottom() / height);
    for (int row = first; row <= last; ++row)
        painter.drawText(QRect(0, row * height, width(), height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText(row));
}
