// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QRectF>
#include <QSplitter>
#include <QSplitterHandle>
#include <functional>

// A split view whose divider position and drag area its delegate decides, as
// a split view delegate does: every proposed position (a drag, setSizes, a
// resize of the window) goes through `constrainPosition`, and a divider whose
// effective rectangle is empty offers nothing to start a drag from.
class SplitView : public QSplitter {
    Q_OBJECT
public:
    // The position (width of the panes before the divider, in points) for a
    // proposed position of divider `dividerIndex` (0 for the first).
    using ConstrainPosition = std::function<double(double proposed, int dividerIndex)>;
    // The area of the divider that reacts to the mouse; empty: none.
    using EffectiveRect = std::function<QRectF(const QRectF& drawnRect, int dividerIndex)>;

    explicit SplitView(QWidget* parent = nullptr);

    void setConstrainPosition(ConstrainPosition constrain);
    void setEffectiveRect(EffectiveRect effectiveRect);

    // The position of divider `dividerIndex`: where the pane after it begins.
    int dividerPosition(int dividerIndex = 0) const;
    // Whether the divider currently reacts to the mouse.
    bool isDividerInteractive(int dividerIndex) const;

protected:
    QSplitterHandle* createHandle() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyConstraints();
    void updateHandles();

    ConstrainPosition m_constrain;
    EffectiveRect m_effective_rect;
    bool m_applying = false;
    bool m_constraint_queued = false;
};

// A divider that ignores the mouse while its split view says it has no
// effective area.
class SplitViewHandle : public QSplitterHandle {
    Q_OBJECT
public:
    SplitViewHandle(Qt::Orientation orientation, SplitView* parent);
    void updateInteractivity();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool interactive() const;
};
