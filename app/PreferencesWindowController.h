// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Preferenceable.h"

#include <QList>
#include <QWidget>

class QStackedWidget;
class QToolBar;

// The preferences window: a toolbar with one item per pane (the pane's title
// under its icon) above the selected pane. The window takes its panes' views
// as children.
class PreferencesWindowController : public QWidget {
    Q_OBJECT
public:
    PreferencesWindowController(const QList<Preferenceable*>& panes, const QString& title);

    // Shows the window, or brings it to the front when it is already shown.
    void showWindow();

    QToolBar* toolbar() const { return m_toolbar; }
    const QList<Preferenceable*>& panes() const { return m_panes; }

private:
    void selectPane(int index);

    QList<Preferenceable*> m_panes;
    QToolBar* m_toolbar = nullptr;
    QStackedWidget* m_stack = nullptr;
};
