// The Qt views keep the semantics the window controller relies on.

#include "OffscreenMain.h"
#include "testing/sandbox/HostileNames.h"
#include "ui/BrambletWindow.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/ControlAdapters.h"
#include "ui/qt/NumberStepperWidget.h"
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
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QWheelEvent>

namespace {

// A table delegate that records what the table asked and told.
class RecordingDelegate : public TableDelegate {
public:
    QStringList rows;
    bool allowChange = true;
    int asked = 0;
    int told = 0;

    int numberOfRows() const override { return int(rows.size()); }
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

void clickRow(VMTableView& table, int row) {
    const QRect cell = table.visualRect(table.model()->index(row, 0));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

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
    void checkboxSetterSendsNoAction();
    void textSizeCountsLines();
    void alertAnswersWithButtonIndex_data();
    void alertAnswersWithButtonIndex();
    void alertAccessoryIs200Wide();
    void alertAccessoryShowsEveryLineWithoutScrolling();
    void errorPanelStandsInPlaceOfTheTable();
    void outsideTextShowsLiterally_data();
    void outsideTextShowsLiterally();
};

void AdaptersTest::popUpAddsEachTitleOnce() {
    QComboBox combo;
    QtPopUpButton popUp(&combo);
    popUp.addItemsWithTitles({"bob", "alice", "bob"});
    popUp.addItemsWithTitles({"alice", "Alice", "carol"});
    QCOMPARE(popUp.itemTitles(), QStringList({"bob", "alice", "Alice", "carol"}));

    popUp.removeAllItems();
    QCOMPARE(popUp.itemTitles(), QStringList());
    QCOMPARE(popUp.selectedItemTitle(), std::nullopt);
}

void AdaptersTest::popUpSelection() {
    QComboBox combo;
    QtPopUpButton popUp(&combo);
    int actions = 0;
    connect(&combo, &QComboBox::activated, this, [&] { ++actions; });

    popUp.addItemsWithTitles({"Carol", "alice", "bob"});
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

void AdaptersTest::tableClickAsksThenNotifies() {
    RecordingDelegate delegate;
    delegate.rows = {"Debian", "FreeBSD", "Windows 10"};
    VMTableView table;
    table.resize(200, 300);
    table.setDelegate(&delegate);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QCOMPARE(table.model()->data(table.model()->index(2, 0)).toString(), QString("Windows 10"));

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

    delegate.allowChange = false;
    QTest::keyClick(&table, Qt::Key_Down);
    QCOMPARE(table.selectedRow(), 0);
    QCOMPARE(table.currentIndex().row(), 0);

    delegate.allowChange = true;
    QTest::keyClick(&table, Qt::Key_Down);
    QCOMPARE(table.selectedRow(), 1);
    QCOMPARE(delegate.told, 2);
}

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
    QTRY_COMPARE(split->sizes().first(), 150);

    // Dragged by the mouse: the divider offers no area to drag from.
    QSplitterHandle* divider = split->handle(1);
    QVERIFY(!split->isDividerInteractive(0));
    QCOMPARE(divider->cursor().shape(), Qt::ArrowCursor);
    const QPoint grip = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, grip);
    QTest::mouseMove(divider, grip + QPoint(120, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, grip + QPoint(120, 0));
    QCOMPARE(split->sizes().first(), 150);

    window.resize(1000, 400); // the window grows: the list keeps its width
    split->setGeometry(0, 0, 1000, 400);
    QCOMPARE(split->sizes().first(), 150);
}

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
    QCOMPARE(stepper->value(), 5);
}

void AdaptersTest::stepperClampsSetValueAndSteps() {
    StepperHostWidget host;
    std::unique_ptr<NumberStepper> stepper =
        host.makeNumberStepper({0, 60, 1, 0, NumberStepperSpec::Size::Regular, {}});
    auto* field = host.findChild<NumberStepperWidget*>();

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
    QCOMPARE(stepper->value(), 10); // the default is put on the grid too
    field->stepUp();
    QCOMPARE(stepper->value(), 15);
    QCOMPARE(field->normalised(8), 10);
    QCOMPARE(field->normalised(7), 5);
    QCOMPARE(field->normalised(59), 60);
    QCOMPARE(field->normalised(99), 60);
}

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
    const QSizeF one = textSize("Debian\n", 10);
    const QSizeF two = textSize("Debian\nWindows 10\n", 10);
    const QSizeF three = textSize("Debian\nWindows 10\nDebian\n", 10);
    QVERIFY(one.height() > 0);
    QCOMPARE(textSize("Debian", 10), one); // the final newline ends the line
    QVERIFY(two.height() > one.height());
    QCOMPARE(three.height() - two.height(), two.height() - one.height());
    QVERIFY(two.width() > one.width());
    QVERIFY(textSize("Debian\n", 20).height() > one.height());
    QCOMPARE(textSize("", 10), QSizeF(0, 0));
}

void AdaptersTest::alertAnswersWithButtonIndex_data() {
    QTest::addColumn<int>("button");   // index of the clicked button, -1: Escape
    QTest::addColumn<int>("response"); // what the completion receives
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
    auto* alert = new AlertSheet(&window);
    alert->addButtonWithTitle("Install");
    alert->addButtonWithTitle("Cancel");
    alert->setMessageText("VMs to be started at boot");
    QPointer<QMessageBox> box = alert->messageBox();
    QList<int> answers;
    alert->beginSheetModal([&](int r) { answers << r; });
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::WindowModal);

    const QList<QAbstractButton*> buttons = box->buttons();
    if (button >= 0) {
        QAbstractButton* pressed = nullptr;
        for (QAbstractButton* b : buttons)
            if (b->text() == (button == 0 ? "Install" : "Cancel"))
                pressed = b;
        QVERIFY(pressed);
        pressed->click();
    } else {
        QTest::keyClick(box, Qt::Key_Escape);
    }
    QCOMPARE(answers, QList<int>{response});
    QTRY_VERIFY(box.isNull()); // the alert frees itself after answering
}

void AdaptersTest::alertAccessoryIs200Wide() {
    QWidget window;
    auto* alert = new AlertSheet(&window);
    alert->addButtonWithTitle("Install");
    alert->addButtonWithTitle("Cancel");
    const QString text = "Debian\nWindows 10\n";
    const QSizeF size(200, textSize(text, 10).height());
    alert->setAccessoryText(text, size);
    alert->layout();
    QTextEdit* view = alert->accessoryView();
    QVERIFY(view);
    QCOMPARE(view->width(), 200);
    QCOMPARE(view->height(), int(size.height()));
    QVERIFY(view->isReadOnly());
    QCOMPARE(view->toPlainText(), QString("Debian\nWindows 10\n"));
    delete alert;
}

// The view is exactly as tall as the measured text: every name shows, none
// behind a scroll bar, and the empty line after the final newline cannot be
// scrolled into view.
void AdaptersTest::alertAccessoryShowsEveryLineWithoutScrolling() {
    QWidget window;
    window.resize(500, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* alert = new AlertSheet(&window);
    alert->addButtonWithTitle("Install");
    alert->addButtonWithTitle("Cancel");
    alert->setMessageText("VMs to be started at boot");
    for (const QString& text : {QString("Debian\n"), QString("Debian\nWindows 10\nArch\n"),
                                QString("A machine whose name is far wider than the view\n")}) {
        alert->setAccessoryText(text, QSizeF(200, textSize(text, 10).height()));
        alert->layout();
        alert->messageBox()->show();
        QVERIFY(QTest::qWaitForWindowExposed(alert->messageBox()));
        QTextEdit* view = alert->accessoryView();
        QVERIFY2(!view->verticalScrollBar()->isVisible(), qPrintable(text));
        QVERIFY2(!view->horizontalScrollBar()->isVisible(), qPrintable(text));
        const int lines = int(text.count('\n'));
        QTextBlock last = view->document()->findBlockByNumber(lines - 1);
        const QRectF lastLine = view->document()->documentLayout()->blockBoundingRect(last);
        QVERIFY2(lastLine.bottom() <= view->viewport()->height() + 0.5, qPrintable(text));

        QWheelEvent wheel(QPointF(10, 5), view->viewport()->mapToGlobal(QPointF(10, 5)), {},
                          QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
    }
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
    QCOMPARE(pages.currentWidget(), table);

    RecordingDelegate delegate;
    delegate.rows = {"Debian", "FreeBSD"};
    table->setDelegate(&delegate);
    table->setSelectedRow(1);
    pages.resize(200, 300);
    pages.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pages));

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
    QCOMPARE(table->selectedRow(), 1);
    QCOMPARE(delegate.asked + delegate.told, 0);
}

void AdaptersTest::outsideTextShowsLiterally_data() {
    QTest::addColumn<QString>("text");
    for (const HostileName& hostile : hostileNames())
        QTest::newRow(hostile.label) << hostile.name;
}

// Machine names, paths and VirtualBox's messages are shown as the text they
// are, never drawn as markup: every label, title, item, cell and alert text.
void AdaptersTest::outsideTextShowsLiterally() {
    QFETCH(QString, text);
    QWidget window;
    auto* label = new QLabel(&window);
    QtTextField field(label);
    field.setStringValue(text);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);

    auto* pages = new QStackedWidget(&window);
    auto* content = new QWidget(pages);
    auto* message = new QLabel(pages);
    pages->addWidget(content);
    pages->addWidget(message);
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
    QCOMPARE(table.model()->data(table.model()->index(0, 0)).toString(), text);

    auto* alert = new AlertSheet(&window);
    alert->addButtonWithTitle("Install");
    alert->setMessageText(text);
    alert->setInformativeText(text);
    alert->setAccessoryText(text, QSizeF(200, 50));
    QMessageBox* box = alert->messageBox();
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        auto* shown = box->findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(shown, name);
        QCOMPARE(shown->text(), text);
        QCOMPARE(shown->textFormat(), Qt::PlainText);
    }
    // A text document keeps no carriage return before a line feed.
    QCOMPARE(alert->accessoryView()->toPlainText(), QString(text).replace("\r\n", "\n"));
    delete alert;
}

WIDGETS_TEST_MAIN(AdaptersTest)
#include "AdaptersTest.moc"
