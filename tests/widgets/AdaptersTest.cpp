// SPDX-License-Identifier: GPL-3.0-or-later

// The Qt views keep the semantics the window controller relies on.

#include "OffscreenMain.h"
#include "testing/sandbox/HostileNames.h"
#include "ui/BrambletWindow.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/ControlAdapters.h"
#include "ui/qt/LineList.h"
#include "ui/qt/NumberStepperWidget.h"
#include "ui/qt/PlainText.h"
#include "ui/qt/SplitView.h"
#include "ui/qt/TextSize.h"
#include "ui/qt/VMTableView.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>

namespace {

// A table delegate that records what the table asked and told.
class RecordingDelegate : public TableDelegate {
public:
    // The table's contents; tests reassign it and call reloadData to show a new list.
    QStringList rows;
    // The answer selectionShouldChange gives, so a test can refuse a change.
    bool allowChange = true;
    // Counts of questions and notifications; tests compare them to see which actions consult the
    // delegate, and that setters and reloads never do.
    int asked = 0;
    int told = 0;

    int numberOfRows() const override { return int(rows.size()); }
    // Rows out of range get no text instead of an index error on rows.
    std::optional<QString> viewForRow(int row) const override {
        if (row < 0 || row >= rows.size())
            return std::nullopt;
        return rows[row];
    }
    bool selectionShouldChange() override {
        ++asked;
        return allowChange;
    }
    void selectionDidChange() override { ++told; }
};

// What a tooltip shows: Qt draws text that looks like markup as rich text.
// (A text document keeps no carriage return before a line feed.)
QString shownAsToolTip(const QString& toolTip) {
    // Text that Qt::mightBeRichText flags is rendered as HTML and read back as plain text, so a
    // name like "<b>x</b>" comes back as "x" unless it was escaped. The result equals the input
    // only when the tooltip shows literally.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}
// "a\r\nb" becomes "a\nb", the form the rendered tooltip is compared against.
QString withoutCarriageReturns(QString text) {
    return text.replace("\r\n", "\n");
}

void clickRow(VMTableView& table, int row) {
    // Clicks the centre of the row's first cell in viewport coordinates, the path a real mouse
    // click takes, so the delegate is asked as it would be for a user.
    const QRect cell = table.visualRect(table.model()->index(row, 0));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

// QtTest runs each private slot as one test, and a slot ending in _data fills the rows for the
// slot of the same name. Q_OBJECT is declared in this .cpp, which is why its moc output is
// included at the end.
class AdaptersTest : public QObject {
    Q_OBJECT
private slots:
    void popUpAddsEachTitleOnce();
    void popUpSelection();
    void tableClickAsksThenNotifies();
    void tableRefusedClickKeepsSelection();
    void tableKeyboardGoesThroughDelegate();
    void tableProgrammaticSelectionAsksNothing();
    void tableReloadKeepsRowBelowCount();
    void dividerStaysAt150();
    void stepperClampsTypedValues();
    void stepperClampsSetValueAndSteps();
    void stepperOnStepGrid();
    void stepperOutlivesItsWindow();
    void stepperNotContinuousReportsWhenTheEntryEnds();
    void checkboxSetterSendsNoAction();
    void textSizeCountsLines();
    void alertAnswersWithButtonIndex_data();
    void alertAnswersWithButtonIndex();
    void alertListFitsTheScreen_data();
    void alertListFitsTheScreen();
    void alertLineCutShowsItsNameAsTooltip();
    void alertReasonWrapsInsteadOfBeingCut();
    void errorPanelStandsInPlaceOfTheTable();
    void outsideTextShowsLiterally_data();
    void outsideTextShowsLiterally();
};

// Duplicates are skipped within and across calls while case counts, so "alice" and "Alice" are
// both kept, in order of first appearance.
void AdaptersTest::popUpAddsEachTitleOnce() {
    QComboBox combo;
    QtPopUpButton popUp(&combo);
    popUp.addItemsWithTitles({"bob", "alice", "bob"});
    popUp.addItemsWithTitles({"alice", "Alice", "carol"});
    QCOMPARE(popUp.itemTitles(), QStringList({"bob", "alice", "Alice", "carol"}));

    // Removing all items leaves no selection at all, not an empty title.
    popUp.removeAllItems();
    QCOMPARE(popUp.itemTitles(), QStringList());
    QCOMPARE(popUp.selectedItemTitle(), std::nullopt);
}

void AdaptersTest::popUpSelection() {
    QComboBox combo;
    QtPopUpButton popUp(&combo);
    int actions = 0;
    // QComboBox::activated is sent only for the user's choices, so a non-zero count would mean a
    // setter acted like a click.
    connect(&combo, &QComboBox::activated, this, [&] { ++actions; });

    popUp.addItemsWithTitles({"Carol", "alice", "bob"});
    // The selection defaults to the first item added, not the first in sorted order.
    QCOMPARE(popUp.selectedItemTitle(), std::optional<QString>("Carol")); // first item

    popUp.selectItemWithTitle("bob");
    QCOMPARE(popUp.selectedItemTitle(), std::optional<QString>("bob"));
    popUp.selectItemWithTitle("BOB"); // no such item: the selection stays
    QCOMPARE(popUp.selectedItemTitle(), std::optional<QString>("bob"));
    popUp.setEnabled(false);
    QVERIFY(!combo.isEnabled());
    popUp.setEnabled(true);
    QVERIFY(combo.isEnabled());
    QCOMPARE(actions, 0); // setters never send the pop-up's action
}

// Three rows in a view 300 pixels high leave empty space below them for the last click.
void AdaptersTest::tableClickAsksThenNotifies() {
    RecordingDelegate delegate;
    delegate.rows = {"Debian", "FreeBSD", "Windows 10"};
    VMTableView table;
    table.resize(200, 300);
    table.setDelegate(&delegate);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QCOMPARE(table.model()->data(table.model()->index(2, 0)).toString(), QString("Windows 10"));

    // A click on a new row asks the delegate once, then, since it is allowed, selects the row and
    // tells once.
    clickRow(table, 1);
    QCOMPARE(table.selectedRow(), 1);
    QCOMPARE(delegate.asked, 1);
    QCOMPARE(delegate.told, 1);
    QVERIFY(table.selectionModel()->isRowSelected(1, {}));

    clickRow(table, 1); // the row already selected: nothing to ask or tell
    QCOMPARE(delegate.asked, 1);
    QCOMPARE(delegate.told, 1);

    // A click below the last row clears the selection, after asking.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      QPoint(10, table.viewport()->height() - 2));
    QCOMPARE(table.selectedRow(), -1);
    QCOMPARE(delegate.asked, 2);
    QCOMPARE(delegate.told, 2);
}

// Row 0 is selected first while changes are allowed, so asked and told are 1 each before the
// refusal.
void AdaptersTest::tableRefusedClickKeepsSelection() {
    RecordingDelegate delegate;
    delegate.rows = {"Debian", "FreeBSD", "Windows 10"};
    VMTableView table;
    table.resize(200, 300);
    table.setDelegate(&delegate);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    clickRow(table, 0);

    delegate.allowChange = false;
    clickRow(table, 2);
    QCOMPARE(delegate.asked, 2);
    QCOMPARE(delegate.told, 1); // only the first, allowed change
    QCOMPARE(table.selectedRow(), 0);
    QVERIFY(table.selectionModel()->isRowSelected(0, {}));
    QVERIFY(!table.selectionModel()->isRowSelected(2, {}));
    QCOMPARE(table.currentIndex().row(), 0); // the focus stays on the kept row

    delegate.allowChange = true;
    clickRow(table, 2);
    QCOMPARE(table.selectedRow(), 2);
    QCOMPARE(delegate.told, 2);
}

void AdaptersTest::tableKeyboardGoesThroughDelegate() {
    RecordingDelegate delegate;
    delegate.rows = {"a", "b", "c"};
    VMTableView table;
    table.resize(200, 300);
    table.setDelegate(&delegate);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_Down); // nothing selected: the first row
    QCOMPARE(table.selectedRow(), 0);
    QCOMPARE(delegate.told, 1);

    // A refused arrow key keeps both the selection and the current index, like a refused click.
    delegate.allowChange = false;
    QTest::keyClick(&table, Qt::Key_Down);
    QCOMPARE(table.selectedRow(), 0);
    QCOMPARE(table.currentIndex().row(), 0);

    delegate.allowChange = true;
    QTest::keyClick(&table, Qt::Key_Down);
    QCOMPARE(table.selectedRow(), 1);
    QCOMPARE(delegate.told, 2);
}

// The table is never shown, and allowChange is false, so any asking would both be counted and
// block the change.
void AdaptersTest::tableProgrammaticSelectionAsksNothing() {
    RecordingDelegate delegate;
    delegate.rows = {"a", "b", "c"};
    delegate.allowChange = false;
    VMTableView table;
    table.setDelegate(&delegate);

    table.setSelectedRow(2);
    QCOMPARE(table.selectedRow(), 2);
    table.setSelectedRow(7); // out of range clears
    QCOMPARE(table.selectedRow(), -1);
    QCOMPARE(delegate.asked, 0);
    QCOMPARE(delegate.told, 0);
}

// Row 2 survives a reload to 3 rows because 2 < 3, and is cleared by a reload to 2 rows because 2
// ≥ 2; neither reload counts as the user's change.
void AdaptersTest::tableReloadKeepsRowBelowCount() {
    RecordingDelegate delegate;
    delegate.rows = {"a", "b", "c", "d"};
    VMTableView table;
    table.setDelegate(&delegate);
    table.setSelectedRow(2);

    delegate.rows = {"x", "y", "z"};
    table.reloadData();
    QCOMPARE(table.model()->rowCount(), 3);
    QCOMPARE(table.selectedRow(), 2); // still below the new count
    QVERIFY(table.selectionModel()->isRowSelected(2, {}));
    QCOMPARE(table.model()->data(table.model()->index(2, 0)).toString(), QString("z"));

    delegate.rows = {"x", "y"};
    table.reloadData();
    QCOMPARE(table.selectedRow(), -1);
    QVERIFY(!table.selectionModel()->hasSelection());
    QCOMPARE(delegate.asked, 0); // a reload neither asks nor tells
    QCOMPARE(delegate.told, 0);
}

// The split takes its position rule and divider area from BrambletWindow's static functions. The
// first pane must be 150 pixels after showing, after code moves it, after a drag and after the
// window grows.
void AdaptersTest::dividerStaysAt150() {
    QWidget window;
    auto* split = new SplitView(&window);
    split->addWidget(new QWidget);
    split->addWidget(new QWidget);
    split->setConstrainPosition(&BrambletWindow::constrainSplitPosition);
    split->setEffectiveRect(&BrambletWindow::effectiveDividerRect);
    split->setGeometry(0, 0, 700, 400);
    window.resize(700, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(split->sizes().first(), 150);

    split->setSizes({400, 300}); // moved by code: set back once the splitter is done
    // QTRY polls, so the correction may arrive through the event loop rather than inside setSizes.
    QTRY_COMPARE_WITH_TIMEOUT(split->sizes().first(), 150, kEventWait);

    // Dragged by the mouse: the divider offers no area to drag from.
    QSplitterHandle* divider = split->handle(1);
    QVERIFY(!split->isDividerInteractive(0));
    QCOMPARE(divider->cursor().shape(), Qt::ArrowCursor);
    // A 120-pixel drag from the handle's centre must leave the first pane at 150.
    const QPoint grip = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, grip);
    QTest::mouseMove(divider, grip + QPoint(120, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, grip + QPoint(120, 0));
    QCOMPARE(split->sizes().first(), 150);

    window.resize(1000, 400); // the window grows: the list keeps its width
    split->setGeometry(0, 0, 1000, 400);
    QCOMPARE(split->sizes().first(), 150);
}

// The spec reads minimum 0, maximum 60, step 1, default 0; stepperOnStepGrid confirms the order,
// since its default of 12 lands on 10 with a step of 5.
void AdaptersTest::stepperClampsTypedValues() {
    StepperHostWidget host;
    std::unique_ptr<NumberStepper> stepper =
        host.makeNumberStepper({0, 60, 1, 0, NumberStepperSpec::Size::Regular, {}});
    auto* field = host.findChild<NumberStepperWidget*>();
    QVERIFY(field);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(stepper->value(), 0);

    const struct {
        const char* typed;
        qint64 value;
    } cases[] = {{"99", 60}, {"60", 60}, {"7", 7}, {"0", 0}, {"12345678901234", 60}};
    for (const auto& c : cases) {
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(stepper->value(), c.value);
        QCOMPARE(field->text(), QString::number(c.value));
    }

    field->selectAll();
    QTest::keyClicks(field, "-5x"); // no minus below 0, no letters
    QTest::keyClick(field, Qt::Key_Return);
    // Only the 5 reaches the field, so the value is 5, not 0.
    QCOMPARE(stepper->value(), 5);
}

// This host is never shown: the clamping holds without a visible field.
void AdaptersTest::stepperClampsSetValueAndSteps() {
    StepperHostWidget host;
    std::unique_ptr<NumberStepper> stepper =
        host.makeNumberStepper({0, 60, 1, 0, NumberStepperSpec::Size::Regular, {}});
    auto* field = host.findChild<NumberStepperWidget*>();

    // setValue clamps the same way typing does (120 gives 60, -3 gives 0), and the arrows then
    // cannot leave that range.
    stepper->setValue(120);
    QCOMPARE(stepper->value(), 60);
    field->stepUp(); // the arrows stop at the bounds
    QCOMPARE(stepper->value(), 60);
    stepper->setValue(-3);
    QCOMPARE(stepper->value(), 0);
    field->stepDown();
    QCOMPARE(stepper->value(), 0);
    field->stepUp();
    QCOMPARE(stepper->value(), 1);

    stepper->setEnabled(false);
    QVERIFY(!field->isEnabled());
}

void AdaptersTest::stepperOnStepGrid() {
    StepperHostWidget host;
    std::unique_ptr<NumberStepper> stepper =
        host.makeNumberStepper({0, 60, 5, 12, NumberStepperSpec::Size::Regular, {}});
    auto* field = host.findChild<NumberStepperWidget*>();
    // The default of 12 is moved to 10, the nearest multiple of the step 5.
    QCOMPARE(stepper->value(), 10); // the default is put on the grid too
    field->stepUp();
    QCOMPARE(stepper->value(), 15);
    // normalised rounds to the nearest multiple of 5 within 0 to 60: 8 → 10, 7 → 5, 59 → 60, 99 →
    // 60.
    QCOMPARE(field->normalised(8), 10);
    QCOMPARE(field->normalised(7), 5);
    QCOMPARE(field->normalised(59), 60);
    QCOMPARE(field->normalised(99), 60);
}

// A stepper whose every change is stored at once reports a typed number once,
// when the entry ends; the arrows report each step. A continuous one reports
// as the administrator types.
void AdaptersTest::stepperNotContinuousReportsWhenTheEntryEnds() {
    StepperHostWidget host;
    int edits = 0;
    // The last spec field is the edit callback; counting its calls shows when a change is
    // reported.
    NumberStepperSpec stepperSetup{
        0, 3600, 1, 0, NumberStepperSpec::Size::Regular, [&] { ++edits; }};
    stepperSetup.continuous = false;
    std::unique_ptr<NumberStepper> stepper = host.makeNumberStepper(stepperSetup);
    auto* field = host.findChild<NumberStepperWidget*>();
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Before any typing nothing is unfinished; after "120" the entry is unfinished until Return
    // ends it and reports exactly one edit.
    QVERIFY(!stepper->hasUnfinishedEntry());
    field->selectAll();
    QTest::keyClicks(field, "120");
    QCOMPARE(edits, 0);
    // The typing shows as unfinished, so a refresh knows to leave it alone.
    QVERIFY(stepper->hasUnfinishedEntry());
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(edits, 1);
    QCOMPARE(stepper->value(), 120);
    QVERIFY(!stepper->hasUnfinishedEntry());
    // An arrow step reports at once: 120 → 121 is edit 2.
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(edits, 2);
    QCOMPARE(stepper->value(), 121);
    stepper->setValue(7); // the owner's own change is no edit
    QCOMPARE(edits, 2);

    stepperSetup.continuous = true;
    edits = 0;
    // The assignment drops the first stepper, whose controls go with it, so findChild sees only
    // the new field.
    stepper = host.makeNumberStepper(stepperSetup);
    auto* continuous = host.findChild<NumberStepperWidget*>();
    QVERIFY(continuous);
    continuous->selectAll();
    QTest::keyClicks(continuous, "12");
    // In continuous mode, typing "1" and then "12" reports twice, once per keystroke.
    QCOMPARE(edits, 2);
}

// The stepper keeps its value after its host widget is gone: the 42 set inside the scope is still
// read outside it.
void AdaptersTest::stepperOutlivesItsWindow() {
    std::unique_ptr<NumberStepper> stepper;
    {
        StepperHostWidget host;
        stepper = host.makeNumberStepper({0, 60, 1, 0, NumberStepperSpec::Size::Regular, {}});
        stepper->setValue(42);
    }
    QCOMPARE(stepper->value(), 42);
    stepper->setValue(5); // no widget any more: no crash
    stepper.reset();

    StepperHostWidget host;
    stepper = host.makeNumberStepper({0, 60, 1, 0, NumberStepperSpec::Size::Regular, {}});
    QVERIFY(host.findChild<NumberStepperWidget*>());
    stepper.reset(); // the owner drops the stepper: its controls go
    QVERIFY(!host.findChild<NumberStepperWidget*>());
}

// setBoolValue changes the state without sending the clicked signal; QCheckBox::click() sends it
// and toggles the box from false to true.
void AdaptersTest::checkboxSetterSendsNoAction() {
    QCheckBox box;
    QtCheckbox checkbox(&box);
    int actions = 0;
    connect(&box, &QCheckBox::clicked, this, [&] { ++actions; });
    checkbox.setBoolValue(true);
    QVERIFY(checkbox.boolValue());
    checkbox.setBoolValue(false);
    QVERIFY(!checkbox.boolValue());
    QCOMPARE(actions, 0);
    box.click(); // the administrator's click is the action
    QCOMPARE(actions, 1);
    QVERIFY(checkbox.boolValue());
}

void AdaptersTest::textSizeCountsLines() {
    // A larger second argument, 20 against 10, must give a taller line.
    const QSizeF one = textSize("Debian\n", 10);
    const QSizeF two = textSize("Debian\nWindows 10\n", 10);
    const QSizeF three = textSize("Debian\nWindows 10\nDebian\n", 10);
    QVERIFY(one.height() > 0);
    QCOMPARE(textSize("Debian", 10), one); // the final newline ends the line
    QVERIFY(two.height() > one.height());
    // Each further line adds the same height: three lines minus two equals two lines minus one.
    QCOMPARE(three.height() - two.height(), two.height() - one.height());
    QVERIFY(two.width() > one.width());
    QVERIFY(textSize("Debian\n", 20).height() > one.height());
    // Empty text measures 0 by 0, not one empty line.
    QCOMPARE(textSize("", 10), QSizeF(0, 0));
}

void AdaptersTest::alertAnswersWithButtonIndex_data() {
    QTest::addColumn<int>("button");   // index of the clicked button, -1: Escape
    QTest::addColumn<int>("response"); // what the completion receives
    // The first button answers 1000 and the second 1001; Escape answers the same as the second
    // button, Cancel.
    QTest::newRow("Install") << 0 << 1000;
    QTest::newRow("Cancel") << 1 << 1001;
    QTest::newRow("Escape") << -1 << 1001;
}

void AdaptersTest::alertAnswersWithButtonIndex() {
    QFETCH(int, button);
    QFETCH(int, response);
    QWidget window;
    window.resize(400, 300);
    window.show();
    // The alert is parented to the shown window so it can open as a window-modal sheet on it.
    auto* alert = new AlertSheet(&window);
    alert->addButtonWithTitle("Install");
    alert->addButtonWithTitle("Cancel");
    alert->setMessageText("VMs to be started at boot");
    // QPointer turns null when the box is deleted, which is what the last check waits for.
    QPointer<QMessageBox> box = alert->messageBox();
    QList<int> answers;
    alert->beginSheetModal([&](int r) { answers << r; });
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::WindowModal);

    const QList<QAbstractButton*> buttons = box->buttons();
    if (button >= 0) {
        QAbstractButton* pressed = nullptr;
        // Buttons are picked by their text, so the check does not depend on the order buttons()
        // lists them in.
        for (QAbstractButton* b : buttons)
            if (b->text() == (button == 0 ? "Install" : "Cancel"))
                pressed = b;
        QVERIFY(pressed);
        pressed->click();
    } else {
        QTest::keyClick(box, Qt::Key_Escape);
    }
    // Exactly one answer is expected: a second call of the completion would make the list longer.
    QCOMPARE(answers, QList<int>{response});
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), kEventWait); // the alert frees itself after answering
}

void AdaptersTest::alertListFitsTheScreen_data() {
    QTest::addColumn<int>("machines");
    QTest::addColumn<int>("nameLength");
    // 500 machines with 300-character names make far more lines than any screen holds, which
    // forces the scrolling case.
    QTest::newRow("one") << 1 << 6;
    QTest::newRow("a few") << 4 << 20;
    QTest::newRow("500 with long names") << 500 << 300;
}

// However many machines, the sheet stays within the screen with its buttons
// in view, the lines scroll, and a few lines show without a scroll bar.
void AdaptersTest::alertListFitsTheScreen() {
    QFETCH(int, machines);
    QFETCH(int, nameLength);
    QWidget window;
    window.resize(500, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* alert = new AlertSheet(&window);
    alert->addButtonWithTitle("Install");
    alert->addButtonWithTitle("Cancel");
    alert->setMessageText("VMs to be started at boot");
    QStringList lines, unplaced, users;
    for (int i = 0; i < machines; ++i) {
        // Names are padded with x up to nameLength. leftJustified never cuts, so with length 6
        // "Machine 0 " stays 10 characters, while length 20 gives "Machine 3 xxxxxxxxxx".
        const QString name = QString("Machine %1 ").arg(i).leftJustified(nameLength, 'x');
        lines << "alice — " + name;
        unplaced << "bob — " + name;
        users << QString("user-%1").arg(i);
    }
    alert->addAccessoryList(QString(), lines);
    alert->addAccessoryList("VirtualBox cannot read these user names in its autostart "
                            "configuration; the default policy applies to them:",
                            users);
    alert->addAccessoryList("These VMs are set to start, but the volume holding them cannot be "
                            "found; they will not start at boot:",
                            unplaced);
    alert->layout();
    QPointer<QMessageBox> box = alert->messageBox();
    alert->beginSheetModal([](int) {});
    QVERIFY(QTest::qWaitForWindowExposed(box));

    // availableGeometry leaves out panels and docks, so the frame must fit the usable part of the
    // screen, with each button inside both the box and the screen.
    const QRect screen = box->screen()->availableGeometry();
    QVERIFY2(box->frameGeometry().height() <= screen.height(),
             qPrintable(QString::number(box->frameGeometry().height())));
    QVERIFY(screen.contains(box->frameGeometry()));
    const QList<QAbstractButton*> buttons = box->buttons();
    QCOMPARE(buttons.size(), 2);
    for (QAbstractButton* button : buttons) {
        QVERIFY(button->isVisible());
        const QRect inBox(button->mapTo(box, QPoint(0, 0)), button->size());
        QVERIFY2(box->rect().contains(inBox), qPrintable(button->text()));
        QVERIFY(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
    }

    QScrollArea* area = alert->accessoryArea();
    QVERIFY(area && area->isVisible());
    QCOMPARE(alert->accessoryLists().size(), 3);
    QCOMPARE(alert->accessoryLists().first()->lines(), lines);
    // With 1 or 4 machines every line is shown; with 500 the lines scroll, and the scroll area
    // then keeps at least three lines visible.
    if (machines <= 4) { // every line in view, nothing to scroll
        QVERIFY(!area->verticalScrollBar()->isVisible());
        QVERIFY(area->viewport()->height() >= area->widget()->height());
    } else {
        QVERIFY(area->verticalScrollBar()->isVisible());
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
        QVERIFY(area->height() >= 3 * area->fontMetrics().lineSpacing());
    }
    // The lines never reach under the scroll bar.
    QVERIFY(area->widget()->width() <= area->viewport()->width());
    delete alert;
}

// A name cut to fit the sheet carries its whole text as a tooltip, shown as
// the text it is; a name that fits needs none.
void AdaptersTest::alertLineCutShowsItsNameAsTooltip() {
    QWidget window;
    window.resize(500, 400);
    window.show();
    auto* alert = new AlertSheet(&window);
    alert->addButtonWithTitle("Install");
    // 400 w's make the line too wide for the 500-pixel sheet, and the <b> tags check that the
    // tooltip is not read as markup.
    const QString longName = "alice — <b>" + QString(400, 'w') + "</b>";
    alert->addAccessoryList(QString(), {"bob — Debian", longName});
    alert->beginSheetModal([](int) {});
    QVERIFY(QTest::qWaitForWindowExposed(alert->messageBox()));
    LineList* list = alert->accessoryLists().first();
    QCOMPARE(list->toolTipFor(0), QString());
    QCOMPARE(list->shownText(0), QString("bob — Debian"));
    // The cut line ends with U+2026, the ellipsis, while the row that fits shows in full with an
    // empty tooltip.
    QVERIFY(list->shownText(1).endsWith(QChar(0x2026)));
    QCOMPARE(list->toolTipFor(1), longName);
    // A point one line spacing plus 2 pixels down falls in the second row, so the first row ends
    // within one line spacing of the top.
    QCOMPARE(list->rowAt(QPoint(2, list->fontMetrics().lineSpacing() + 2)), 1);
    // The result of plainToolTip, rendered the way Qt renders tooltips, must give back the name
    // with its tags as plain characters.
    QCOMPARE(shownAsToolTip(plainToolTip(longName)), longName);
    delete alert;
}

// A reason too long for the sheet wraps onto further rows: all of it shows,
// nothing is cut, and the list is as tall as its rows.
void AdaptersTest::alertReasonWrapsInsteadOfBeingCut() {
    QWidget window;
    window.resize(500, 400);
    window.show();
    auto* alert = new AlertSheet(&window);
    alert->addButtonWithTitle("Install");
    // The reason is six copies of the sentence followed by a word of 300 w's with no break point,
    // far longer than one row.
    const QString reason = "alice — Web: " +
                           QString("the volume holding its settings file was "
                                   "not found ")
                               .repeated(6) +
                           QString(300, 'w');
    alert->addWrappedAccessoryList("These VMs are set to start, but will not start at boot:",
                                   {"bob — Mail: short", reason, "carol — Last: short"});
    alert->beginSheetModal([](int) {});
    QVERIFY(QTest::qWaitForWindowExposed(alert->messageBox()));
    LineList* list = alert->accessoryLists().first();
    // Rows are one line spacing apart; the checks below place row 0 at the top, row 1 one line
    // down, and row 2, the last, at the bottom below the wrapped rows.
    const int row = list->fontMetrics().lineSpacing();
    QCOMPARE(list->shownText(1), reason);
    QCOMPARE(list->toolTipFor(1), QString());
    QVERIFY(!list->shownText(1).endsWith(QChar(0x2026)));
    // The long reason takes several rows; the lines after it come below them.
    QVERIFY(list->height() >= 6 * row);
    // The list's height equals heightForWidth at its own width, so the layout sized it by its
    // wrapped text.
    QCOMPARE(list->height(), list->heightForWidth(list->width()));
    QCOMPARE(list->rowAt(QPoint(2, 2)), 0);
    QCOMPARE(list->rowAt(QPoint(2, row + 2)), 1);
    QCOMPARE(list->rowAt(QPoint(2, list->height() - 2)), 2);
    // Never wider than the sheet: the text wraps inside it.
    QVERIFY(list->width() <= alert->accessoryArea()->viewport()->width());
    delete alert;
}

// A failed read is shown instead of the rows; the table behind it keeps its
// rows and selection and comes back as it was.
void AdaptersTest::errorPanelStandsInPlaceOfTheTable() {
    QStackedWidget pages;
    auto* table = new VMTableView;
    auto* page = new QScrollArea;
    auto* label = new QLabel;
    page->setWidget(label);
    pages.addWidget(table);
    pages.addWidget(page);
    pages.setCurrentWidget(page); // the adapter starts with the table shown anyway
    QtErrorPanel panel(&pages, table, page, label);
    // The panel's constructor has already put the table page back in front.
    QCOMPARE(pages.currentWidget(), table);

    RecordingDelegate delegate;
    delegate.rows = {"Debian", "FreeBSD"};
    table->setDelegate(&delegate);
    table->setSelectedRow(1);
    pages.resize(200, 300);
    pages.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pages));

    // The message holds <b> tags, so a plain-text label must show them as characters.
    const QString message = "VirtualBox could not list the machines of user 'bob': <b>VBoxManage: "
                            "error</b>: Failed to create the VirtualBox object! (exit status 1)";
    panel.setStringValue(message);
    panel.setHidden(false);
    QVERIFY(label->isVisible());
    QVERIFY(!table->isVisible());
    QCOMPARE(label->text(), message);
    QCOMPARE(label->textFormat(), Qt::PlainText);

    panel.setHidden(true);
    QVERIFY(table->isVisible());
    QVERIFY(!label->isVisible());
    QCOMPARE(table->model()->rowCount(), 2);
    // Hiding the panel brings back the table with its 2 rows and row 1 still selected, and neither
    // showing nor hiding the panel reached the delegate.
    QCOMPARE(table->selectedRow(), 1);
    QCOMPARE(delegate.asked + delegate.told, 0);
}

void AdaptersTest::outsideTextShowsLiterally_data() {
    QTest::addColumn<QString>("text");
    // One data row for each hostile name, labelled with its label.
    for (const HostileName& hostile : hostileNames())
        QTest::newRow(hostile.label) << hostile.name;
}

// Machine names, paths and VirtualBox's messages are shown as the text they
// are, never drawn as markup: every label, title, item, cell and alert text.
void AdaptersTest::outsideTextShowsLiterally() {
    QFETCH(QString, text);
    QWidget window;
    auto* label = new QLabel(&window);
    // The text field writes into a label, which must keep the text unchanged and use plain format.
    QtTextField field(label);
    field.setStringValue(text);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);

    auto* pages = new QStackedWidget(&window);
    auto* content = new QWidget(pages);
    auto* message = new QLabel(pages);
    pages->addWidget(content);
    pages->addWidget(message);
    // The same label serves as both the panel's page and its message label.
    QtErrorPanel panel(pages, content, message, message);
    panel.setStringValue(text);
    panel.setHidden(false);
    QCOMPARE(message->text(), text);
    QCOMPARE(message->textFormat(), Qt::PlainText);

    auto* group = new QGroupBox(&window);
    QtBox(group).setTitle(QStringLiteral("User: ") + text);
    QCOMPARE(group->title(), QStringLiteral("User: ") + text);

    auto* combo = new QComboBox(&window);
    QtPopUpButton popUp(combo);
    popUp.addItemsWithTitles({text});
    QCOMPARE(popUp.itemTitles(), QStringList{text});

    VMTableView table(&window);
    RecordingDelegate delegate;
    delegate.rows = {text};
    table.setDelegate(&delegate);
    // The display role returns the name exactly as the delegate gave it.
    QCOMPARE(table.model()->data(table.model()->index(0, 0)).toString(), text);
    // The row's tooltip names the machine, literally.
    QCOMPARE(
        shownAsToolTip(table.model()->data(table.model()->index(0, 0), Qt::ToolTipRole).toString()),
        withoutCarriageReturns(text));

    auto* alert = new AlertSheet(&window);
    alert->addButtonWithTitle("Install");
    alert->setMessageText(text);
    alert->setInformativeText(text);
    alert->addAccessoryList(text, {text});
    QMessageBox* box = alert->messageBox();
    // QMessageBox's own labels, for the message and the informative text, are found by the object
    // names it gives them.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        auto* shown = box->findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(shown, name);
        QCOMPARE(shown->text(), text);
        QCOMPARE(shown->textFormat(), Qt::PlainText);
    }
    QCOMPARE(alert->accessoryLists().first()->lines(), QStringList{text});
    // The first label in the accessory area must be the list's heading, which here is the hostile
    // text itself.
    auto* heading = alert->accessoryArea()->widget()->findChild<QLabel*>();
    QVERIFY(heading);
    QCOMPARE(heading->text(), text);
    QCOMPARE(heading->textFormat(), Qt::PlainText);
    // The result of plainToolTip must survive rendering for every hostile name, apart from the
    // carriage returns a text document drops.
    QCOMPARE(shownAsToolTip(plainToolTip(text)), withoutCarriageReturns(text));
    delete alert;
}

WIDGETS_TEST_MAIN(AdaptersTest)
#include "AdaptersTest.moc"
