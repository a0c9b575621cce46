// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/BrambletWindow.h"

BrambletWindow::BrambletWindow()
    : m_timer(QStringLiteral("org.bramblet.onesecond")), m_editor(m_model),
      m_details(m_model, m_editor), m_saver(m_model, m_editor, m_details),
      m_list(m_model, m_details, m_editor, m_saver),
      m_users(m_model, m_list, m_details, m_editor, m_saver),
      m_install(m_model, [this] { refreshDetails(); }) {}

BrambletWindow::~BrambletWindow() {
    m_timer.stop();
}

void BrambletWindow::windowDidLoad() {
    m_list.prepareTable();
    m_editor.prepareControls();
    m_users.prepareControls();
    m_install.prepareControls();
    // The window is drawn at once; the users and the first list follow.
    m_users.loadUsers();
    m_timer.start(1.0, [this] { refreshDetails(); });
}

void BrambletWindow::windowWillClose() {
    m_timer.stop();
}

void BrambletWindow::refreshDetails() {
    // First: the install-state line compares with the policy as stored now.
    m_users.refreshStoredPolicy();
    m_users.retryFailedUsers();
    m_install.showInstalled();
    m_list.retryFailedList();
    m_details.refreshSelected();
}

double BrambletWindow::constrainSplitPosition(double, int) {
    return kListWidth;
}

QRectF BrambletWindow::effectiveDividerRect(const QRectF&, int) {
    return QRectF(0, 0, 0, 0);
}
