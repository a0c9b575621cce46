// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/Views.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <QMessageBox>
class LineList;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// A confirmation alert shown as a window-modal sheet: a QMessageBox with the
// buttons in the order added, optional lists below the informative text, and
// a completion that receives 1000 + the pressed button's index. The sheet is
// never taller than its screen: the lists share one area that scrolls
// instead, so the buttons always show. The alert frees itself after the
// completion has run.
class AlertSheet : public QObject, public Alert {
    Q_OBJECT
public:
    explicit AlertSheet(QWidget* window);
    ~AlertSheet() override;

    void addButtonWithTitle(const QString& title) override;
    void setMessageText(const QString& text) override;
    void setInformativeText(const QString& text) override;
    void addAccessoryList(const QString& heading, const QStringList& lines) override;
    void addWrappedAccessoryList(const QString& heading, const QStringList& lines) override;
    void setDefaultButton(int response) override;
    void layout() override;
    void beginSheetModal(std::function<void(int response)> completion) override;

    // For tests and the screenshot: the box while it is shown.
    QMessageBox* messageBox() const { return m_box; }
    // The area holding the lists, none before the first list is added.
    QScrollArea* accessoryArea() const { return m_area; }
    QList<LineList*> accessoryLists() const { return m_lists; }

private:
    void addList(const QString& heading, const QStringList& lines, bool wrapped);
    void answered();
    // Sizes the list area to show every line, or as many as the screen has
    // room for, and keeps the sheet on the screen.
    void fitToScreen();
    int listContentHeight() const;

    QPointer<QMessageBox> m_box;
    QList<QPushButton*> m_buttons;
    QScrollArea* m_area = nullptr;
    QVBoxLayout* m_sections = nullptr;
    QList<LineList*> m_lists;
    std::function<void(int)> m_completion;
    bool m_answered = false;
};
