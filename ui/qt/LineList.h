// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>
#include <QWidget>

// Lines of outside text (machine and user names), drawn as plain text. Cut:
// one row each, a line wider than the widget cut with "…" and showing its
// whole text as a tooltip. Wrapped: a line takes as many rows as its text
// needs at the widget's width (at spaces, or anywhere in a word longer than
// a row). Draws only the rows in view, so thousands of lines inside a scroll
// area cost no more than the few that show.
class LineList : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Cut, Wrap };
    explicit LineList(const QStringList& lines, QWidget* parent = nullptr, Fit fit = Fit::Cut);

    const QStringList& lines() const { return m_lines; }
    // The row under a point of the widget, -1 when none.
    int rowAt(const QPoint& point) const;
    // What the row shows: the line, cut where too wide.
    QString shownText(int row) const;
    // The tooltip of the row: its whole text where it is cut, else nothing.
    QString toolTipFor(int row) const;
    // The width the widest line needs uncut.
    int naturalWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int rowHeight() const;
    // How tall the line is drawn at this width: one row, or (wrapped) its rows.
    int lineHeight(int line, int width) const;

    QStringList m_lines;
    Fit m_fit;
    mutable int m_measuredWidth = -1; // heightForWidth's last answer, kept
    mutable int m_measuredHeight = 0;
};
