// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/ProgressSheet.h"

#include "support/AppInfo.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressSheet::~ProgressSheet() {
    // The window owns the dialog; because m_dialog is a QPointer, a dialog already deleted with
    // the window is skipped here.
    if (m_dialog)
        m_dialog->deleteLater();
}

void ProgressSheet::begin(const QString& text, std::function<void()> cancel) {
    if (!m_window)
        return;
    // The dialog is built on the first begin and reused by every later one; only the text, the
    // range and the cancel action change.
    if (!m_dialog) {
        m_dialog = new QDialog(m_window);
        m_dialog->setObjectName(QStringLiteral("progressSheet"));
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setWindowFlag(Qt::Sheet);
        m_dialog->setMinimumWidth(380);
        auto* layout = new QVBoxLayout(m_dialog);
        m_label = new QLabel(m_dialog);
        m_label->setTextFormat(Qt::PlainText);
        m_bar = new QProgressBar(m_dialog);
        auto* buttons = new QDialogButtonBox(m_dialog);
        buttons->addButton(localized("Cancel"), QDialogButtonBox::RejectRole);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, m_dialog, &QDialog::reject);
        // Cancel, Escape or closing the sheet.
        QObject::connect(m_dialog, &QDialog::rejected, m_dialog, [this] {
            // The callback is moved out and m_cancel cleared before the call, so a second
            // rejection runs nothing, and a begin made from inside the callback keeps its new
            // m_cancel.
            if (auto cancelled = std::move(m_cancel)) {
                m_cancel = nullptr;
                cancelled();
            }
        });
    }
    m_cancel = std::move(cancel);
    m_label->setText(text);
    m_bar->setRange(0, 0); // busy until a count arrives
    m_dialog->open();
}

void ProgressSheet::update(const QString& text, int done, int total) {
    if (!m_dialog)
        return;
    m_label->setText(text);
    // A total of zero or less becomes 1, which ends the busy state, and done is held within
    // 0..total: update(t, 5, 3) shows 3 of 3.
    m_bar->setRange(0, qMax(1, total));
    m_bar->setValue(qBound(0, done, qMax(1, total)));
}

void ProgressSheet::end() {
    m_cancel = nullptr; // hiding is no cancel
    // The dialog is hidden rather than deleted, so the next begin reuses it.
    if (m_dialog)
        m_dialog->hide();
}
