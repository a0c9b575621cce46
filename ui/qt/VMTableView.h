// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/Views.h"

#include <QAbstractTableModel>
#include <QTableView>

// The rows of a TableView, asked from its delegate. The row count is taken at
// each reload (a model must not change its count behind the view's back); the
// cell texts are asked whenever the view draws a row.
class DelegateTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DelegateTableModel(QObject* parent = nullptr);

    void setDelegate(TableDelegate* delegate);
    // Takes the row count afresh from the delegate.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    TableDelegate* m_delegate = nullptr;
    int m_rows = 0;
};

// The machine table: one column, single selection. Every selection change
// the administrator makes with the mouse or the keyboard goes through
// selectRow, which first asks the delegate; the controller's own changes go
// through setSelectedRow and ask nothing.
class VMTableView : public QTableView, public TableView {
    Q_OBJECT
public:
    explicit VMTableView(QWidget* parent = nullptr);

    void setDelegate(TableDelegate* delegate) override;
    void reloadData() override;
    int selectedRow() const override;
    void selectRow(int row) override;
    void setSelectedRow(int row) override;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shows `row` as the selection (and the current row) without asking or
    // telling anyone.
    void showSelection(int row);

    DelegateTableModel m_model;
    TableDelegate* m_delegate = nullptr;
    int m_selected_row = -1;
};
