// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// In-memory views that behave as the view interfaces promise, so the window
// controller can be driven as the administrator would drive the real window.

#include "ui/Views.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Records what the window controller sets on each view in public fields, and lets a test act as
// the administrator through helpers such as click, choose, type, stepUp, press and cancel, which
// call back into the controller the way the real widgets would. The table pulls its row texts and
// facts from its TableDelegate on each reload and asks the delegate before a click moves the
// selection. Steppers, alerts and the progress panel keep the callbacks they were given and run
// them only when the test acts. FakeWindowHost owns every alert it makes, so alert pointers stay
// valid for the host's life. FakeWindow holds one of each view and hands out their addresses
// through outlets(), so it has to outlive any controller given those outlets.
class FakeTable : public TableView {
public:
    void setDelegate(TableDelegate* delegate) override { m_delegate = delegate; }
    // Rebuilds rows from the delegate on every call; with no delegate the table ends up empty.
    void reloadData() override {
        ++reloads;
        rows.clear();
        const int count = m_delegate ? m_delegate->numberOfRows() : 0;
        for (int i = 0; i < count; ++i)
            rows.append(m_delegate->viewForRow(i).value_or(QString()));
        // Dropped quietly, with no selectionDidChange: row 3 selected and 2 rows reloaded gives
        // -1, while a selection still in range is kept even if that row now shows another machine.
        if (m_selected >= count)
            m_selected = -1;
    }
    int selectedRow() const override { return m_selected; }
    // Behaves like a click: rows out of range and the row already selected do nothing, and -1
    // deselects.
    void selectRow(int row) override {
        if (row < -1 || row >= rows.size() || row == m_selected)
            return;
        // The delegate can refuse the move; it is told only after m_selected has changed, so
        // selectedRow() already returns the new row inside selectionDidChange.
        if (m_delegate && !m_delegate->selectionShouldChange())
            return;
        m_selected = row;
        if (m_delegate)
            m_delegate->selectionDidChange();
    }
    // Selection set by the controller itself: no veto and no callbacks, and anything out of range
    // deselects.
    void setSelectedRow(int row) override {
        m_selected = (row >= 0 && row < rows.size()) ? row : -1;
    }

    void reloadFacts() override { ++factReloads; }
    // The facts the row with this text shows now: "mark|state".
    QString factsOf(const QString& text) const {
        // Text not among the rows gives index -1, which is handed to factsForRow unchanged; a
        // delegate must be set first.
        const auto facts = m_delegate->factsForRow(static_cast<int>(rows.indexOf(text)));
        return facts.startsAtBoot + QLatin1Char('|') + facts.state;
    }
    // Counts reloadFacts calls, which refresh the facts without rebuilding rows or touching
    // reloads.
    int factReloads = 0;

    // The administrator clicks the row showing this text.
    void click(const QString& text) { selectRow(static_cast<int>(rows.indexOf(text))); }
    // The table's own behaviour on a reload, without the controller's help.
    void forceSelectedRow(int row) { m_selected = row; }

    TableDelegate* delegate() const { return m_delegate; }
    // The texts in display order; click and factsOf pick the first exact match, so of two equal
    // texts the first row is used.
    QStringList rows;
    int reloads = 0;

private:
    TableDelegate* m_delegate = nullptr;
    int m_selected = -1;
};

class FakePopUp : public PopUpButton {
public:
    void removeAllItems() override {
        items.clear();
        selected.reset();
    }
    // A title already present is skipped, so duplicates collapse; the first item is selected only
    // if nothing was selected before.
    void addItemsWithTitles(const QStringList& titles) override {
        for (const QString& title : titles)
            if (!items.contains(title))
                items.append(title);
        if (!selected && !items.isEmpty())
            selected = 0;
    }
    // An unknown title leaves the selection as it was.
    void selectItemWithTitle(const QString& title) override {
        const qsizetype index = items.indexOf(title);
        if (index >= 0)
            selected = static_cast<int>(index);
    }
    std::optional<QString> selectedItemTitle() const override {
        if (!selected)
            return std::nullopt;
        // The stored index is trusted here; removeAllItems resets it together with the items.
        return items.at(*selected);
    }
    QStringList itemTitles() const override { return items; }
    int indexOfSelectedItem() const override { return selected.value_or(-1); }
    void selectItemAtIndex(int index) override {
        if (index >= 0 && index < items.size())
            selected = index;
    }
    // Unlike addItemsWithTitles, no duplicate check is made, so two items can end up sharing a
    // title.
    void setItemTitle(int index, const QString& title) override {
        if (index >= 0 && index < items.size())
            items[index] = title;
    }
    void setEnabled(bool on) override { enabled = on; }
    // The administrator picks the item with this title.
    void choose(const QString& title) { selectItemWithTitle(title); }

    QStringList items;
    // nullopt means nothing is selected, which indexOfSelectedItem reports as -1.
    std::optional<int> selected;
    bool enabled = true;
};

class FakeCheckbox : public Checkbox {
public:
    bool boolValue() const override { return value; }
    void setBoolValue(bool on) override { value = on; }
    void setEnabled(bool on) override { enabled = on; }
    bool value = false;
    bool enabled = true;
};

class FakeButton : public Button {
public:
    void setEnabled(bool on) override { enabled = on; }
    bool enabled = true;
};

class FakeTextField : public TextField {
public:
    void setStringValue(const QString& value) override { text = value; }
    void setHidden(bool on) override { hidden = on; }
    void setEnabled(bool on) override { enabled = on; }
    QString text;
    bool hidden = false;
    bool enabled = true;
};

// Starts hidden, as the error panel does.
class FakeErrorPanel : public ErrorPanel {
public:
    void setStringValue(const QString& value) override { text = value; }
    void setHidden(bool on) override { hidden = on; }
    QString text;
    bool hidden = true;
};

class FakeBox : public Box {
public:
    void setTitle(const QString& value) override { title = value; }
    void setHidden(bool on) override { hidden = on; }
    QString title;
    bool hidden = false;
};

class FakeSearchField : public SearchField {
public:
    QString stringValue() const override { return text; }
    void setStringValue(const QString& value) override { text = value; }
    QString text;
};

class FakeStepper : public NumberStepper {
public:
    explicit FakeStepper(const NumberStepperSpec& params) : params(params) {
        // The starting value is the spec's default passed through clamped, as every later value is
        // by setValue.
        m_value = clamped(params.defaultValue);
    }
    qint64 value() const override { return m_value; }
    // Shown over whatever was being typed, as the field's text is replaced.
    void setValue(qint64 value) override {
        m_value = clamped(value);
        // Dropping the typed entry makes hasUnfinishedEntry false again.
        m_typed.reset();
    }
    void setEnabled(bool on) override { enabled = on; }
    qint64 minValue() const override { return params.min; }
    qint64 maxValue() const override { return params.max; }
    qint64 increment() const override { return params.incr; }
    // True only between type() and the next endEntry() or setValue().
    bool hasUnfinishedEntry() const override { return m_typed.has_value(); }
    // The administrator types into a stepper that is not continuous and then
    // ends the entry (Return, or leaving the field).
    void type(qint64 value) { m_typed = value; }
    void endEntry() {
        // std::exchange clears the typed value before edit runs, so the edited callback sees no
        // unfinished entry and a second endEntry does nothing.
        if (const auto typed = std::exchange(m_typed, std::nullopt))
            edit(*typed);
    }
    // The administrator presses an arrow.
    void stepUp() { edit(m_value + params.incr); }
    // Both arrows step from the stored value by the spec's increment; a typed but unfinished entry
    // is discarded, not applied first.
    void stepDown() { edit(m_value - params.incr); }
    // The administrator types a value.
    void edit(qint64 value) {
        setValue(value);
        // Runs after the value is stored, so a handler reading value() gets the new number; it
        // runs whether or not the value changed.
        if (params.edited)
            params.edited();
    }

    // Held by value, edited callback included, so it is a copy of the spec given to
    // makeNumberStepper.
    NumberStepperSpec params;
    bool enabled = true;

private:
    qint64 m_value = 0;
    std::optional<qint64> m_typed;
};

class FakeStepperHost : public StepperHost {
public:
    // Each call builds a new stepper that the caller owns; built counts the calls, so a test can
    // tell how often the controller rebuilt one.
    std::unique_ptr<NumberStepper> makeNumberStepper(const NumberStepperSpec& params) override {
        ++built;
        return std::make_unique<FakeStepper>(params);
    }
    int built = 0;
};

class FakeAlert : public Alert {
public:
    void addButtonWithTitle(const QString& title) override { buttons.append(title); }
    void setMessageText(const QString& text) override { message = text; }
    void setInformativeText(const QString& text) override { informative = text; }
    void addAccessoryList(const QString& heading, const QStringList& lines) override {
        lists.append({heading, lines});
    }
    void setDefaultButton(int response) override { defaultResponse = response; }
    void layout() override { laidOut = true; }
    // The handler is only stored; nothing answers the sheet until press() is called.
    void beginSheetModal(std::function<void(int)> handler) override {
        shown = true;
        completion = std::move(handler);
    }
    // The administrator presses the button with this title.
    void press(const QString& title) {
        // The response is AlertFirstButtonReturn plus the button's index, so the second button
        // gives AlertFirstButtonReturn + 1 and an unknown title gives AlertFirstButtonReturn - 1.
        const int response = AlertFirstButtonReturn + static_cast<int>(buttons.indexOf(title));
        // Taken out before running because a moved-from std::function is left unspecified;
        // clearing it means a second press does nothing, and a handler that begins another sheet
        // on this alert keeps its new completion.
        auto handler = std::move(completion);
        completion = nullptr;
        if (handler)
            handler(response);
    }

    QStringList buttons;
    QString message;
    std::optional<QString> informative;
    struct Section {
        QString heading;
        QStringList lines;
    };
    QList<Section> lists;
    // The lines of the section under the heading (the first section when empty).
    QStringList linesUnder(const QString& heading) const {
        for (const Section& section : lists)
            if (section.heading == heading)
                return section.lines;
        return {};
    }
    bool laidOut = false;
    bool shown = false;
    // Starts at the first button, so defaultButton names the first button until setDefaultButton
    // is called.
    int defaultResponse = AlertFirstButtonReturn;
    QString defaultButton() const {
        // QStringList::value gives an empty string for an index out of range, so no buttons means
        // no default name.
        return buttons.value(defaultResponse - AlertFirstButtonReturn);
    }
    std::function<void(int)> completion;
};

class FakeWindowHost : public WindowHost {
public:
    Alert* makeAlert() override {
        // Every alert is kept here for the host's lifetime, so the raw pointer handed back stays
        // valid and lastAlert is always the newest.
        alerts.push_back(std::make_unique<FakeAlert>());
        return alerts.back().get();
    }
    // 13 points per line, so a height tells how many lines were measured.
    QSizeF textSize(const QString& text, double fontSize) const override {
        // mutable so this const measuring call can record the last font size it was asked for.
        measuredFontSize = fontSize;
        // Seven points per character, newline included, so "a\nb" measures 21 by 13, and text with
        // no newline measures zero high.
        return QSizeF(7.0 * text.size(), 13.0 * text.count(QLatin1Char('\n')));
    }
    FakeAlert* lastAlert() const { return alerts.empty() ? nullptr : alerts.back().get(); }

    std::vector<std::unique_ptr<FakeAlert>> alerts;
    mutable double measuredFontSize = 0;
};

class FakeProgress : public ProgressPanel {
public:
    // begun counts how many times progress was started; the begin text is not added to texts.
    void begin(const QString& value, std::function<void()> cancelled) override {
        shown = true;
        ++begun;
        text = value;
        onCancel = std::move(cancelled);
    }
    // texts keeps every update in order, while text, done and total hold only the latest.
    void update(const QString& value, int doneCount, int totalCount) override {
        text = value;
        done = doneCount;
        total = totalCount;
        texts.append(value);
    }
    // Hides the panel but keeps onCancel, so cancel() after end still calls it.
    void end() override { shown = false; }
    // The administrator presses Cancel.
    void cancel() {
        // Does nothing if begin was never called.
        if (onCancel)
            onCancel();
    }
    bool shown = false;
    int begun = 0;
    QString text;
    QStringList texts;
    int done = 0;
    int total = 0;
    std::function<void()> onCancel;
};

// One whole window of fakes, wired as the layout loader would wire them.
struct FakeWindow {
    // Used for the error, warnings and lock-reason fields, which start hidden unlike the other
    // text fields.
    static FakeTextField hiddenField() {
        FakeTextField field;
        field.hidden = true;
        return field;
    }

    FakeWindowHost window;
    FakeSearchField search;
    FakeTable vms;
    FakeCheckbox defaultPolicy;
    FakePopUp users;
    FakeBox userControls;
    FakePopUp userAllowed;
    FakeCheckbox userStartupDelaySet;
    // The controller builds this stepper through the host, so built tells whether it was made.
    FakeStepperHost userStartupDelayPlaceholder;
    FakeBox vmControls;
    FakeTextField selectedVM, vmUUID, vmState, vmConfig, labelDelay;
    FakeStepperHost delayPlaceholder;
    FakeCheckbox startAtBoot;
    FakePopUp stopType;
    FakeButton revert, save;
    FakeTextField makeSelection;
    FakeTextField vmError = hiddenField();
    FakeTextField vmWarnings = hiddenField();
    FakeTextField lockedReason = hiddenField();
    FakeErrorPanel listError;
    FakeCheckbox startVMs;
    FakeButton install;
    FakeButton uninstall;
    FakeTextField installState;
    FakeTextField status;
    FakeProgress progress;

    // Every pointer aims into this FakeWindow, and each call returns the same addresses.
    BrambletWindowOutlets outlets() {
        BrambletWindowOutlets o;
        o.m_window = &window;
        o.m_search = &search;
        o.m_vms = &vms;
        o.m_default_policy = &defaultPolicy;
        o.m_users = &users;
        o.m_user_controls = &userControls;
        o.m_user_allowed = &userAllowed;
        o.m_user_startup_delay_set = &userStartupDelaySet;
        o.m_ph_user_startup_delay = &userStartupDelayPlaceholder;
        o.m_vm_controls = &vmControls;
        o.m_selected_vm = &selectedVM;
        o.m_vm_uuid = &vmUUID;
        o.m_vm_state = &vmState;
        o.m_vm_config = &vmConfig;
        o.m_label_delay = &labelDelay;
        o.m_ph_user_delay = &delayPlaceholder;
        o.m_start_at_boot = &startAtBoot;
        o.m_stop_type = &stopType;
        o.m_revert_vmconfig = &revert;
        o.m_save_vm_config = &save;
        o.m_make_selection = &makeSelection;
        o.m_vm_error = &vmError;
        o.m_vm_warnings = &vmWarnings;
        o.m_locked_reason = &lockedReason;
        o.m_list_error = &listError;
        o.m_start_vms = &startVMs;
        o.m_install = &install;
        o.m_uninstall = &uninstall;
        o.m_install_state = &installState;
        o.m_status = &status;
        o.m_progress = &progress;
        return o;
    }
};
