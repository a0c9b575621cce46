// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/ControlAdapters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

// A checkbox whose widget is gone reads as unchecked, the same answer an empty control gives.
bool QtCheckbox::boolValue() const {
    return m_box && m_box->isChecked();
}

void QtCheckbox::setBoolValue(bool on) {
    if (m_box)
        m_box->setChecked(on);
}

void QtCheckbox::setEnabled(bool enabled) {
    if (m_box)
        m_box->setEnabled(enabled);
}

void QtButton::setEnabled(bool enabled) {
    if (m_button)
        m_button->setEnabled(enabled);
}

// Plain text format makes markup in outside text, such as "<b>" inside a machine name, show
// literally instead of being rendered.
QtTextField::QtTextField(QLabel* label) : m_label(label) {
    if (m_label)
        m_label->setTextFormat(Qt::PlainText);
}

void QtTextField::setStringValue(const QString& text) {
    if (m_label)
        m_label->setText(text);
}

void QtTextField::setHidden(bool hidden) {
    if (m_label)
        m_label->setHidden(hidden);
}

void QtTextField::setEnabled(bool enabled) {
    if (m_label)
        m_label->setEnabled(enabled);
}

QtErrorPanel::QtErrorPanel(QStackedWidget* pages, QWidget* content, QWidget* page, QLabel* label)
    : m_pages(pages), m_content(content), m_page(page), m_label(label) {
    if (m_label)
        m_label->setTextFormat(Qt::PlainText);
    // Starts on the content page, so the stack shows the table until the controller shows a
    // message.
    setHidden(true);
}

void QtErrorPanel::setStringValue(const QString& text) {
    if (m_label)
        m_label->setText(text);
}

// Turns pages only while the stack and both of its pages are alive. The label keeps its text
// either way, so showing the panel again needs no new setStringValue.
void QtErrorPanel::setHidden(bool hidden) {
    if (m_pages && m_content && m_page)
        m_pages->setCurrentWidget(hidden ? m_content.data() : m_page.data());
}

void QtBox::setTitle(const QString& title) {
    if (m_box)
        m_box->setTitle(title);
}

void QtBox::setHidden(bool hidden) {
    if (m_box)
        m_box->setHidden(hidden);
}

QString QtSearchField::stringValue() const {
    return m_field ? m_field->text() : QString();
}

void QtSearchField::setStringValue(const QString& text) {
    if (!m_field)
        return;
    // The blocker stops textChanged, which the window connects to the list's search filter, so
    // text set from code never re-runs the filter. The block ends with this scope.
    const QSignalBlocker quiet(m_field); // a setter sends no action
    m_field->setText(text);
}

void QtPopUpButton::removeAllItems() {
    if (m_combo)
        m_combo->clear();
}

void QtPopUpButton::addItemsWithTitles(const QStringList& titles) {
    if (!m_combo)
        return;
    // Titles already in the combo are skipped, so a title repeated in the input or from an earlier
    // call appears once, at its first position.
    for (const QString& title : titles) {
        // Exact, case-sensitive: "Alice" and "alice" are two users.
        if (m_combo->findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            m_combo->addItem(title);
    }
}

void QtPopUpButton::selectItemWithTitle(const QString& title) {
    if (!m_combo)
        return;
    const int index = m_combo->findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_combo->setCurrentIndex(index);
}

// An empty combo (current index -1) or a gone widget gives no title at all, not an empty title.
std::optional<QString> QtPopUpButton::selectedItemTitle() const {
    if (!m_combo || m_combo->currentIndex() < 0)
        return std::nullopt;
    return m_combo->itemText(m_combo->currentIndex());
}

QStringList QtPopUpButton::itemTitles() const {
    QStringList titles;
    if (m_combo)
        for (int i = 0; i < m_combo->count(); ++i)
            titles << m_combo->itemText(i);
    return titles;
}

int QtPopUpButton::indexOfSelectedItem() const {
    return m_combo ? m_combo->currentIndex() : -1;
}

void QtPopUpButton::selectItemAtIndex(int index) {
    // An out-of-range index leaves the selection as it was.
    if (m_combo && index >= 0 && index < m_combo->count())
        m_combo->setCurrentIndex(index);
}

void QtPopUpButton::setItemTitle(int index, const QString& title) {
    if (m_combo && index >= 0 && index < m_combo->count())
        m_combo->setItemText(index, title);
}

void QtPopUpButton::setEnabled(bool enabled) {
    if (m_combo)
        m_combo->setEnabled(enabled);
}
