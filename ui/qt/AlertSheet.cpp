// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/AlertSheet.h"

#include "support/AppInfo.h"
#include "ui/qt/LineList.h"
#include "ui/qt/PlainText.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

// Implements Alert on a QMessageBox shown as a window-modal sheet. Buttons get roles from the
// order they are added, and every accessory list goes into one scroll area inserted above the
// button box. fitToScreen sizes that area to the widest line and the screen's height, both before
// and after the box opens. When the box finishes, answered maps the pressed button to a response
// code, runs the completion and deletes this object later. Both this object and the box are
// parented to the window, so they also go with it.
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
    // Example: adding OK, Cancel, Delete gives AcceptRole, RejectRole, ActionRole; a Cancel added
    // first gets AcceptRole but still becomes the escape button.
    QMessageBox::ButtonRole role = m_buttons.isEmpty() ? QMessageBox::AcceptRole
                                   : cancel            ? QMessageBox::RejectRole
                                                       : QMessageBox::ActionRole;
    QPushButton* button = m_box->addButton(title, role);
    if (m_buttons.isEmpty())
        m_box->setDefaultButton(button);
    if (cancel)
        m_box->setEscapeButton(button);
    // m_buttons keeps the order of adding, which gives the response codes (index + 1000) wherever
    // Qt places the buttons.
    m_buttons << button;
}

void AlertSheet::setMessageText(const QString& text) {
    m_box->setText(text);
}

void AlertSheet::setInformativeText(const QString& text) {
    m_box->setInformativeText(text);
    showPlainText(*m_box);
}

void AlertSheet::addAccessoryList(const QString& heading, const QStringList& lines) {
    addList(heading, lines, false);
}

void AlertSheet::addWrappedAccessoryList(const QString& heading, const QStringList& lines) {
    addList(heading, lines, true);
}

void AlertSheet::addList(const QString& heading, const QStringList& lines, bool wrapped) {
    // The scroll area is built on the first list only; later calls just add sections to it.
    if (!m_area) {
        m_area = new QScrollArea(m_box);
        m_area->setObjectName(QStringLiteral("accessoryList"));
        m_area->setWidgetResizable(true);
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget(m_area);
        m_sections = new QVBoxLayout(content);
        m_sections->setContentsMargins(4, 4, 4, 4);
        m_area->setWidget(content);

        // Between the texts and the buttons, across the text column.
        auto* grid = qobject_cast<QGridLayout*>(m_box->layout());
        auto* buttons = m_box->findChild<QDialogButtonBox*>();
        // The button box moves down one row and the list takes its old row across every column;
        // without a button box the list goes below the last row.
        if (grid && buttons) {
            int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
            grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
            grid->removeWidget(buttons);
            grid->addWidget(m_area, row, 0, 1, grid->columnCount());
            grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
        } else if (grid) {
            grid->addWidget(m_area, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    QWidget* content = m_area->widget();
    if (!heading.isEmpty()) {
        auto* label = new QLabel(content);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setText(heading);
        // A heading after an earlier list gets 6 pixels of space above it.
        if (!m_lists.isEmpty())
            m_sections->addSpacing(6);
        m_sections->addWidget(label);
    }
    auto* list = new LineList(lines, content, wrapped ? LineList::Fit::Wrap : LineList::Fit::Cut);
    m_sections->addWidget(list);
    m_lists << list;
}

int AlertSheet::listContentHeight() const {
    QLayout* layout = m_area->widget()->layout();
    const int width = m_area->widget()->width();
    // Wrapping labels make the height depend on the width, so it is asked for the content's
    // current width; the frame counts on both sides.
    const int content = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                    : layout->totalSizeHint().height();
    return content + 2 * m_area->frameWidth();
}

void AlertSheet::fitToScreen() {
    if (!m_area)
        return;
    QScreen* screen = m_box->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();

    // As wide as the widest line, within what the screen leaves.
    int widest = 0;
    for (const LineList* list : std::as_const(m_lists))
        widest = std::max(widest, list->naturalWidth());
    // Room kept for the scroll bar, so a line never hides behind it.
    const int scrollBar = m_area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_area);
    const int margins =
        m_sections->contentsMargins().left() + m_sections->contentsMargins().right();
    const int chrome = 2 * m_area->frameWidth() + scrollBar;
    // Example: a 1920-pixel-wide screen gives min(520, 1760) = 520; a 300-pixel one gives max(200,
    // 140) = 200. The area is therefore 200 to 520 wide.
    const int widthCap = std::max(200, std::min(520, available.width() - 160));
    m_area->setFixedWidth(std::clamp(widest + margins + chrome, 200, widthCap));
    // The content is fixed to the area's inner width, so nothing scrolls sideways and wrapped
    // lines break at that width.
    m_area->widget()->setFixedWidth(m_area->width() - chrome);

    // Room for the window manager's frame around the sheet (none offscreen).
    const QWidget* window = m_box->parentWidget() ? m_box->parentWidget()->window() : nullptr;
    // Frame height minus client height; a hidden or missing window gives 0.
    const int frame = window && window->isVisible()
                          ? window->frameGeometry().height() - window->geometry().height()
                          : 0;
    // A little of the screen stays free around a sheet this tall.
    const int budget = std::min(available.height() - frame, available.height() * 9 / 10);
    const int full = listContentHeight();
    // Three lines plus 8 pixels, or the whole content when shorter, so a short list gets no blank
    // room and least never exceeds full.
    const int least = std::min(full, 3 * m_box->fontMetrics().lineSpacing() + 8);

    if (!m_box->isVisible()) {
        // A first guess before the box sizes itself when shown.
        m_area->setFixedHeight(std::clamp(budget - 240, least, full));
        return;
    }
    // Shown: the box has its size; give the list what the screen allows.
    const int others = m_box->height() - m_area->height();
    const int listHeight = std::clamp(budget - others, least, full);
    m_area->setFixedHeight(listHeight);
    m_box->setFixedHeight(others + listHeight);

    // The sheet is pulled back inside the available area, bottom first, so a box taller than the
    // screen keeps its top visible.
    QRect placed = m_box->frameGeometry();
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    m_box->move(placed.topLeft());
}

void AlertSheet::setDefaultButton(int response) {
    // A response code outside the added buttons changes nothing.
    const int index = response - AlertFirstButtonReturn;
    if (index >= 0 && index < m_buttons.size())
        m_box->setDefaultButton(m_buttons.at(index));
}

void AlertSheet::layout() {
    fitToScreen();
    if (m_box->layout())
        m_box->layout()->activate();
    m_box->adjustSize();
}

void AlertSheet::beginSheetModal(std::function<void(int response)> completion) {
    m_completion = std::move(completion);
    // Sized before opening for a first layout, and again once the box is visible and has its real
    // height.
    fitToScreen();
    m_box->open();
    fitToScreen();
}

void AlertSheet::answered() {
    // The guard keeps the completion to one run even if finished arrives again.
    if (m_answered)
        return;
    m_answered = true;
    int index = m_buttons.indexOf(qobject_cast<QPushButton*>(m_box->clickedButton()));
    if (index < 0) // closed without a button: as the escape button would
        index = m_buttons.indexOf(qobject_cast<QPushButton*>(m_box->escapeButton()));
    // With no clicked or escape button, the answer is the second button when there are several,
    // else the first.
    if (index < 0)
        index = m_buttons.size() > 1 ? 1 : 0;
    // Moved out first, so this object no longer holds the completion while it runs.
    const std::function<void(int)> completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(AlertFirstButtonReturn + index);
    // Deleted after the signal returns; the destructor then schedules the box's deletion.
    deleteLater();
}
