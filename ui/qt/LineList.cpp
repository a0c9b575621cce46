// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/LineList.h"

#include "ui/qt/PlainText.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>
#include <algorithm>

namespace {

// Breaks at spaces where it can and inside a word only when the word is wider than the row.
// lineHeight and paintEvent both use this option, so the measured rows match the drawn ones.
QTextOption wrapping() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

LineList::LineList(const QStringList& lines, QWidget* parent, Fit fit)
    : QWidget(parent), m_lines(lines), m_fit(fit) {
    // Wrapped, the height follows the width the layout gives (as a word-wrapped label's).
    QSizePolicy policy(QSizePolicy::Expanding,
                       fit == Fit::Wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    // Makes the layout ask heightForWidth, so a wrapped list grows taller as it gets narrower.
    policy.setHeightForWidth(fit == Fit::Wrap);
    setSizePolicy(policy);
}

int LineList::lineHeight(int line, int width) const {
    // A width of zero or less cannot wrap anything, so the line counts as one row.
    if (m_fit == Fit::Cut || width <= 0)
        return rowHeight();
    QTextLayout layout(m_lines.value(line), font());
    layout.setTextOption(wrapping());
    int rows = 0;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        ++rows;
    }
    layout.endLayout();
    // A line that lays out to no rows still takes one row, so no line has zero height.
    return std::max(1, rows) * rowHeight();
}

bool LineList::hasHeightForWidth() const {
    return m_fit == Fit::Wrap;
}

int LineList::heightForWidth(int width) const {
    if (m_fit == Fit::Cut)
        return rowHeight() * static_cast<int>(m_lines.size());
    // Measures only when the width changes: the layout asking for width 300 twice measures each
    // line once. Any other width measures again.
    if (width != m_measuredWidth) {
        int height = 0;
        for (int line = 0; line < m_lines.size(); ++line)
            height += lineHeight(line, width);
        m_measuredWidth = width;
        m_measuredHeight = height;
    }
    return m_measuredHeight;
}

int LineList::rowHeight() const {
    return fontMetrics().lineSpacing();
}

int LineList::rowAt(const QPoint& point) const {
    if (point.y() < 0 || point.x() < 0 || point.x() >= width())
        return -1;
    if (m_fit == Fit::Wrap) {
        int top = 0;
        for (int line = 0; line < m_lines.size(); ++line) {
            top += lineHeight(line, width());
            if (point.y() < top)
                return line;
        }
        return -1;
    }
    // Cut rows are all equal: with a line spacing of 16, y = 35 is row 2, and a point below the
    // last line gives -1.
    const int row = point.y() / rowHeight();
    return row < m_lines.size() ? row : -1;
}

QString LineList::shownText(int row) const {
    if (m_fit == Fit::Wrap)
        return m_lines.value(row);
    // Elides to the widget's whole width; a line that fits comes back unchanged, which is how
    // toolTipFor tells cut lines apart.
    return fontMetrics().elidedText(m_lines.value(row), Qt::ElideRight, width());
}

QString LineList::toolTipFor(int row) const {
    const QString line = m_lines.value(row);
    // For -1 or any other missing row, value() gives an empty string, so there is no tooltip.
    return shownText(row) == line ? QString() : line;
}

int LineList::naturalWidth() const {
    int widest = 0;
    for (const QString& line : m_lines)
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    return widest;
}

QSize LineList::sizeHint() const {
    const int width = naturalWidth();
    return QSize(width, heightForWidth(width));
}

QSize LineList::minimumSizeHint() const {
    // A width of 0 lets the layout narrow the list below its widest line, which cuts lines, but
    // never makes it shorter than its content.
    return QSize(0, sizeHint().height());
}

bool LineList::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString full = toolTipFor(rowAt(help->pos()));
    if (full.isEmpty()) {
        QToolTip::hideText();
        // With no cut text under the pointer, any open tooltip is hidden. The event still counts
        // as handled, so the base class shows no tooltip of its own.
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
    if (m_fit == Fit::Wrap) {
        int top = 0;
        // Lines above the dirty rectangle are still measured to find where the next one starts.
        // Only lines that reach into the rectangle are drawn, and the loop stops once a line
        // starts below it.
        for (int line = 0; line < m_lines.size() && top <= event->rect().bottom(); ++line) {
            const int lineTall = lineHeight(line, width());
            if (top + lineTall > event->rect().top())
                painter.drawText(QRectF(0, top, width(), lineTall), m_lines.at(line), wrapping());
            top += lineTall;
        }
        return;
    }
    // Cut rows map straight to y: with row height 16 and a dirty rectangle from y 40 to 79, rows 2
    // to 4 are drawn, and never past the last line.
    const int first = std::max(0, event->rect().top() / height);
    const int last =
        std::min(static_cast<int>(m_lines.size()) - 1, event->rect().bottom() / height);
    for (int row = first; row <= last; ++row)
        painter.drawText(QRect(0, row * height, width(), height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText(row));
}
