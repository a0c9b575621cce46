// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/Views.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

// The progress panel as a window-modal sheet on the window: a line of text, a
// progress bar and Cancel. Made when first shown; the window owns it. (Not a
// QProgressDialog: its setValue runs the event loop from inside the update.)
class ProgressSheet : public ProgressPanel {
public:
    explicit ProgressSheet(QWidget* window) : m_window(window) {}
    ~ProgressSheet() override;

    void begin(const QString& text, std::function<void()> cancel) override;
    void update(const QString& text, int done, int total) override;
    void end() override;

    // For tests and the screenshot: the dialog, null until first shown.
    QDialog* dialog() const { return m_dialog; }
    QLabel* label() const { return m_label; }
    QProgressBar* bar() const { return m_bar; }

private:
    QPointer<QWidget> m_window;
    QPointer<QDialog> m_dialog;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    std::function<void()> m_cancel;
};
