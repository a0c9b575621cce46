// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/SplitView.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <cmath>

SplitView::SplitView(QWidget* parent) : QSplitter(parent) {
    // A drag emits splitterMoved at each step, and the delegate corrects the position right after
    // Qt has placed it.
    connect(this, &QSplitter::splitterMoved, this, [this] { applyConstraints(); });
}

void SplitView::setConstrainPosition(ConstrainPosition constrain) {
    m_constrain = std::move(constrain);
    applyConstraints();
}

void SplitView::setEffectiveRect(EffectiveRect effectiveRect) {
    m_effective_rect = std::move(effectiveRect);
    updateHandles();
}

int SplitView::dividerPosition(int dividerIndex) const {
    const QList<int> panes = sizes();
    int position = 0;
    // Sums the panes up to and including this divider, then adds the handles before it: with panes
    // 100, 200 and 50 and a handle width of 5, divider 0 is at 100 and divider 1 at 300 + 5 = 305.
    for (int i = 0; i <= dividerIndex && i < panes.size(); ++i)
        position += panes[i];
    return position + dividerIndex * handleWidth();
}

bool SplitView::isDividerInteractive(int dividerIndex) const {
    if (!m_effective_rect)
        return true;
    // Handle 0 comes before the first pane and is never shown, so divider i is handle i + 1.
    const QSplitterHandle* divider = handle(dividerIndex + 1);
    // A missing handle gives the delegate an empty drawn rectangle.
    const QRectF drawn = divider ? QRectF(divider->geometry()) : QRectF();
    return !m_effective_rect(drawn, dividerIndex).isEmpty();
}

QSplitterHandle* SplitView::createHandle() {
    auto* divider = new SplitViewHandle(orientation(), this);
    divider->updateInteractivity();
    return divider;
}

bool SplitView::eventFilter(QObject* watched, QEvent* event) {
    // setSizes and layout passes resize the panes without moving the divider
    // through the mouse; the delegate still has the last word, once the
    // splitter has finished placing its panes.
    if (event->type() == QEvent::Resize && !m_constraint_queued && !m_applying) {
        // The flag lets many resizes in one pass queue a single correction.
        m_constraint_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_constraint_queued = false;
                applyConstraints();
            },
            Qt::QueuedConnection);
    }
    return QSplitter::eventFilter(watched, event);
}

void SplitView::childEvent(QChildEvent* event) {
    QSplitter::childEvent(event);
    // Only pane widgets get the filter, not handles, so only pane resizes queue a correction.
    if (event->added() && event->child()->isWidgetType() &&
        !qobject_cast<QSplitterHandle*>(event->child()))
        event->child()->installEventFilter(this);
}

void SplitView::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    applyConstraints();
}

void SplitView::applyConstraints() {
    // setSizes below resizes the panes, and their resize events reach the filter while m_applying
    // is set, so they queue nothing. With fewer than two panes there is no divider.
    if (!m_constrain || m_applying || count() < 2)
        return;
    m_applying = true;
    for (int divider = 0; divider + 1 < count(); ++divider) {
        // Subtracting the handles before the divider turns its position into the width of the
        // panes before it, as ConstrainPosition expects: with the sizes above, divider 1 proposes
        // 300.
        const int proposed = dividerPosition(divider) - divider * handleWidth();
        // The delegate answers in doubles, and lround takes the nearest whole pixel, so 120.5
        // becomes 121.
        const int wanted = static_cast<int>(std::lround(m_constrain(proposed, divider)));
        if (wanted != proposed) {
            // The panes before the divider take exactly the wanted width.
            QList<int> panes = sizes();
            int before = 0;
            for (int i = 0; i < divider; ++i)
                before += panes[i];
            const int delta = wanted - proposed;
            // Panes 100, 200 and 50, divider 1, wanted 280: before is 100 and delta is -20, so the
            // panes become 100, 180 and 70. qMax keeps a pane from going below zero.
            panes[divider] = qMax(0, wanted - before);
            panes[divider + 1] = qMax(0, panes[divider + 1] - delta);
            setSizes(panes);
        }
    }
    m_applying = false;
}

void SplitView::updateHandles() {
    // The loop starts at 1, skipping the hidden handle before the first pane.
    for (int i = 1; i < count(); ++i)
        if (auto* divider = qobject_cast<SplitViewHandle*>(handle(i)))
            divider->updateInteractivity();
}

SplitViewHandle::SplitViewHandle(Qt::Orientation orientation, SplitView* parent)
    : QSplitterHandle(orientation, parent) {}

void SplitViewHandle::updateInteractivity() {
    // Only the cursor changes here; the mouse handlers below ask interactive() again on each
    // event.
    if (interactive())
        setCursor(orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    else
        setCursor(Qt::ArrowCursor);
}

bool SplitViewHandle::interactive() const {
    auto* view = qobject_cast<const SplitView*>(splitter());
    // A handle outside a SplitView keeps the plain splitter behaviour.
    if (!view)
        return true;
    const int index = view->indexOf(const_cast<SplitViewHandle*>(this));
    // An index of 0 or -1 (not found) counts as interactive; otherwise handle i stands for divider
    // i - 1.
    return index < 1 || view->isDividerInteractive(index - 1);
}

void SplitViewHandle::mousePressEvent(QMouseEvent* event) {
    // An ignored event goes on to the parent, so the press starts no drag.
    if (interactive())
        QSplitterHandle::mousePressEvent(event);
    else
        event->ignore();
}

void SplitViewHandle::mouseMoveEvent(QMouseEvent* event) {
    if (interactive())
        QSplitterHandle::mouseMoveEvent(event);
    else
        event->ignore();
}

void SplitViewHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (interactive())
        QSplitterHandle::mouseReleaseEvent(event);
    else
        event->ignore();
}
