#include "ui/qt/AlertSheet.h"

#include "support/AppInfo.h"
#include "ui/qt/PlainText.h"
#include "ui/qt/TextSize.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <cmath>

AlertSheet::AlertSheet(QWidget* window) : QObject(window) {
    m_box = new QMessageBox(window);
    m_box->setWindowFlag(Qt::Sheet);
    m_box->setWindowModality(Qt::WindowModal);
    m_box->setIcon(QMessageBox::NoIcon);
    m_box->setTextFormat(Qt::PlainText);
    connect(m_box, &QDialog::finished, this, [this] { answered(); });
}

AlertSheet::~AlertSheet() {
    if (m_box)
        m_box->deleteLater();
}

void AlertSheet::addButtonWithTitle(const QString& title) {
    // The first button is the default; a "Cancel" button answers Escape and
    // closing the sheet. Qt orders the buttons by role, so the roles follow
    // the order of adding: first accept, Cancel reject, others action.
    const bool cancel = title == localized("Cancel") || title == QStringLiteral("Cancel");
    QMessageBox::ButtonRole role = m_buttons.isEmpty() ? QMessageBox::AcceptRole
                                   : cancel            ? QMessageBox::RejectRole
                                                       : QMessageBox::ActionRole;
    QPushButton* button = m_box->addButton(title, role);
    if (m_buttons.isEmpty())
        m_box->setDefaultButton(button);
    if (cancel)
        m_box->setEscapeButton(button);
    m_buttons << button;
}

void AlertSheet::setMessageText(const QString& text) {
    m_box->setText(text);
}

void AlertSheet::setInformativeText(const QString& text) {
    m_box->setInformativeText(text);
    showPlainText(*m_box);
}

void AlertSheet::setAccessoryText(const QString& text, const QSizeF& size) {
    if (!m_accessory) {
        m_accessory = new QTextEdit(m_box);
        m_accessory->setObjectName(QStringLiteral("accessoryView"));
        m_accessory->setReadOnly(true);
        m_accessory->setFrameShape(QFrame::NoFrame);
        m_accessory->setLineWrapMode(QTextEdit::NoWrap);
        // Sized to the text, as a bare text view: a scroll bar would cover the
        // lines (a one-line list shows nothing but the bar), and the empty
        // line after the final newline must not scroll into view.
        m_accessory->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_accessory->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_accessory->viewport()->installEventFilter(this);
        m_accessory->viewport()->setAutoFillBackground(false); // draws no background
        m_accessory->setAttribute(Qt::WA_TranslucentBackground);
        m_accessory->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        m_accessory->document()->setDocumentMargin(0);
        m_accessory->setFont(systemFontOfSize(10));

        // Between the texts and the buttons, across the text column.
        auto* grid = qobject_cast<QGridLayout*>(m_box->layout());
        auto* buttons = m_box->findChild<QDialogButtonBox*>();
        if (grid && buttons) {
            int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
            grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
            grid->removeWidget(buttons);
            grid->addWidget(m_accessory, row, 0, 1, grid->columnCount(),
                            Qt::AlignLeft | Qt::AlignTop);
            grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
        } else if (grid) {
            grid->addWidget(m_accessory, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    m_accessory->setPlainText(text);
    m_accessory->setFixedSize(static_cast<int>(std::ceil(size.width())),
                              static_cast<int>(std::ceil(size.height())));
}

bool AlertSheet::eventFilter(QObject* watched, QEvent* event) {
    if (m_accessory && watched == m_accessory->viewport() && event->type() == QEvent::Wheel)
        return true;
    return QObject::eventFilter(watched, event);
}

void AlertSheet::setDefaultButton(int response) {
    const int index = response - AlertFirstButtonReturn;
    if (index >= 0 && index < m_buttons.size())
        m_box->setDefaultButton(m_buttons.at(index));
}

void AlertSheet::layout() {
    if (m_box->layout())
        m_box->layout()->activate();
    m_box->adjustSize();
}

void AlertSheet::beginSheetModal(std::function<void(int response)> completion) {
    m_completion = std::move(completion);
    m_box->open();
}

void AlertSheet::answered() {
    if (m_answered)
        return;
    m_answered = true;
    int index = m_buttons.indexOf(qobject_cast<QPushButton*>(m_box->clickedButton()));
    if (index < 0) // closed without a button: as the escape button would
        index = m_buttons.indexOf(qobject_cast<QPushButton*>(m_box->escapeButton()));
    if (index < 0)
        index = m_buttons.size() > 1 ? 1 : 0;
    const std::function<void(int)> completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(AlertFirstButtonReturn + index);
    deleteLater();
}
