// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/VMTableView.h"

#include "ui/qt/PlainText.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

DelegateTableModel::DelegateTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void DelegateTableModel::setDelegate(TableDelegate* delegate) {
    m_delegate = delegate;
    reload();
}

void DelegateTableModel::reload() {
    beginResetModel();
    m_rows = m_delegate ? qMax(0, m_delegate->numberOfRows()) : 0;
    endResetModel();
}

int DelegateTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int DelegateTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant DelegateTableModel::data(const QModelIndex& index, int role) const {
    if (!m_delegate || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const std::optional<QString> text = m_delegate->viewForRow(index.row());
    if (!text)
        return {};
    // The whole name, for a row too narrow to show it; literally, as the cell.
    return role == Qt::ToolTipRole ? QVariant(plainToolTip(*text)) : QVariant(*text);
}

VMTableView::VMTableView(QWidget* parent) : QTableView(parent) {
    // The headers go before the model comes: a shown header would measure
    // its titles in bold, loading a second font before the window's first
    // frame for nothing.
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setModel(&m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
}

void VMTableView::setDelegate(TableDelegate* delegate) {
    m_delegate = delegate;
    m_model.setDelegate(delegate);
    showSelection(m_selected_row < m_model.rowCount() ? m_selected_row : -1);
}

void VMTableView::reloadData() {
    const int kept = m_selected_row;
    m_model.reload();
    showSelection(kept >= 0 && kept < m_model.rowCount() ? kept : -1);
}

int VMTableView::selectedRow() const {
    return m_selected_row;
}

void VMTableView::selectRow(int row) {
    if (row < 0 || row >= m_model.rowCount())
        row = -1;
    if (row == m_selected_row)
        return;
    if (m_delegate && !m_delegate->selectionShouldChange()) {
        showSelection(m_selected_row); // the current row follows the kept selection
        return;
    }
    showSelection(row);
    if (m_delegate)
        m_delegate->selectionDidChange();
}

void VMTableView::setSelectedRow(int row) {
    showSelection(row >= 0 && row < m_model.rowCount() ? row : -1);
}

QItemSelectionModel::SelectionFlags VMTableView::selectionCommand(const QModelIndex&,
                                                                  const QEvent*) const {
    // Qt's own selection handling never changes the selection: the mouse and
    // key handlers below route the administrator's choice through selectRow.
    return QItemSelectionModel::NoUpdate;
}

void VMTableView::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    selectRow(index.isValid() ? index.row() : -1);
}

void VMTableView::keyPressEvent(QKeyEvent* event) {
    // The base class moves the current row (arrows, page keys, type-ahead);
    // the selection follows it if the delegate agrees. Without a selection
    // the keys start from the top, not from a row that only has the focus.
    if (m_selected_row < 0 && selectionModel())
        selectionModel()->clearCurrentIndex();
    QTableView::keyPressEvent(event);
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() != m_selected_row)
        selectRow(current.row());
}

void VMTableView::showSelection(int row) {
    m_selected_row = row;
    QItemSelectionModel* selection = selectionModel();
    if (!selection)
        return;
    if (row < 0) {
        selection->clear();
        return;
    }
    const QModelIndex index = m_model.index(row, 0);
    selection->setCurrentIndex(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
