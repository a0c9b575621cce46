#pragma once

#include "ui/Views.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <QMessageBox>
class QPushButton;
class QTextEdit;
class QWidget;

// A confirmation alert shown as a window-modal sheet: a QMessageBox with the
// buttons in the order added, an optional read-only text view below the
// informative text, and a completion that receives 1000 + the pressed
// button's index. The alert frees itself after the completion has run.
class AlertSheet : public QObject, public Alert {
    Q_OBJECT
public:
    explicit AlertSheet(QWidget* window);
    ~AlertSheet() override;

    void addButtonWithTitle(const QString& title) override;
    void setMessageText(const QString& text) override;
    void setInformativeText(const QString& text) override;
    void setAccessoryText(const QString& text, const QSizeF& size) override;
    void setDefaultButton(int response) override;
    void layout() override;
    void beginSheetModal(std::function<void(int response)> completion) override;

    // For tests and the screenshot: the box while it is shown.
    QMessageBox* messageBox() const { return m_box; }
    QTextEdit* accessoryView() const { return m_accessory; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answered();

    QPointer<QMessageBox> m_box;
    QList<QPushButton*> m_buttons;
    QTextEdit* m_accessory = nullptr;
    std::function<void(int)> m_completion;
    bool m_answered = false;
};
