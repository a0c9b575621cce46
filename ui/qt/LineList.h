#pragma once

#include <QStringList>
#include <QWidget>

// Lines of outside text (machine and user names), one per row, drawn as plain
// text. A line wider than the widget is cut with "…" and shows its whole text
// as a tooltip. Draws only the rows in view, so thousands of lines inside a
// scroll area cost no more than the few that show.
class LineList : public QWidget {
    Q_OBJECT
public:
    explicit LineList(const QStringList& lines, QWidget* parent = nullptr);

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

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int rowHeight() const;

    QStringList m_lines;
};
