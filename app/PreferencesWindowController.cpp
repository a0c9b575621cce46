// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/PreferencesWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

// Pane i's view is stack page i, and its toolbar item selects index i. The first item starts
// checked, matching the stack's first page. The exclusive action group keeps one item checked.
PreferencesWindowController::PreferencesWindowController(const QList<Preferenceable*>& panes,
                                                         const QString& title)
    : QWidget(nullptr, Qt::Window), m_panes(panes) {
    setObjectName(QStringLiteral("preferences_window"));
    setWindowTitle(title);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_stack, 1);

    auto* group = new QActionGroup(this);
    for (int index = 0; index < m_panes.size(); ++index) {
        Preferenceable* pane = m_panes.at(index);
        // Adding the view to the stack reparents it, so the window owns the panes' views.
        m_stack->addWidget(pane->view());
        QAction* item = m_toolbar->addAction(pane->toolbarItemIcon(), pane->toolbarItemTitle());
        item->setCheckable(true);
        item->setChecked(index == 0);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, index] { selectPane(index); });
    }
}

void PreferencesWindowController::selectPane(int index) {
    m_stack->setCurrentIndex(index);
}

// The order show, raise, then activate brings an already open window in front and gives it focus.
void PreferencesWindowController::showWindow() {
    show();
    raise();
    activateWindow();
}
