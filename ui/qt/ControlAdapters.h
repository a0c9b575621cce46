// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/Views.h"

#include <QPointer>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

// Thin adapters from the controller's view operations to Qt widgets. Each
// holds its widget weakly: once the window has gone, the operations do
// nothing and the getters answer as an empty control would. None of the
// setters emits the signal that the window connects to the controller's
// actions (clicked, activated), so a setter never calls back.

class QtCheckbox : public Checkbox {
public:
    explicit QtCheckbox(QCheckBox* box) : m_box(box) {}
    bool boolValue() const override;
    void setBoolValue(bool on) override;
    void setEnabled(bool enabled) override;

private:
    QPointer<QCheckBox> m_box;
};

class QtButton : public Button {
public:
    explicit QtButton(QAbstractButton* button) : m_button(button) {}
    void setEnabled(bool enabled) override;

private:
    QPointer<QAbstractButton> m_button;
};

class QtTextField : public TextField {
public:
    // The label shows its text literally, never as rich text.
    explicit QtTextField(QLabel* label);
    void setStringValue(const QString& text) override;
    void setHidden(bool hidden) override;
    void setEnabled(bool enabled) override;

private:
    QPointer<QLabel> m_label;
};

// The message page of a stack whose other page is the content (the table):
// shown, the stack turns to the message page; hidden, back to the content,
// which is left untouched either way.
class QtErrorPanel : public ErrorPanel {
public:
    // `page` is the stack's page holding `label` (the label itself or, for a
    // long message, a scroll area around it).
    QtErrorPanel(QStackedWidget* pages, QWidget* content, QWidget* page, QLabel* label);
    void setStringValue(const QString& text) override;
    void setHidden(bool hidden) override;

private:
    QPointer<QStackedWidget> m_pages;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_page;
    QPointer<QLabel> m_label;
};

class QtBox : public Box {
public:
    explicit QtBox(QGroupBox* box) : m_box(box) {}
    void setTitle(const QString& title) override;
    void setHidden(bool hidden) override;

private:
    QPointer<QGroupBox> m_box;
};

class QtSearchField : public SearchField {
public:
    explicit QtSearchField(QLineEdit* field) : m_field(field) {}
    QString stringValue() const override;
    void setStringValue(const QString& text) override;

private:
    QPointer<QLineEdit> m_field;
};

// A pop-up button over a combo box. The selected item is the combo box's
// current item; titles are unique within the list.
class QtPopUpButton : public PopUpButton {
public:
    explicit QtPopUpButton(QComboBox* combo) : m_combo(combo) {}
    void removeAllItems() override;
    void addItemsWithTitles(const QStringList& titles) override;
    void selectItemWithTitle(const QString& title) override;
    std::optional<QString> selectedItemTitle() const override;
    QStringList itemTitles() const override;
    int indexOfSelectedItem() const override;
    void selectItemAtIndex(int index) override;
    void setItemTitle(int index, const QString& title) override;
    void setEnabled(bool enabled) override;

private:
    QPointer<QComboBox> m_combo;
};
