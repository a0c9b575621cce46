// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The operations the main window's controllers need from its controls. The
// controllers (ui/BrambletWindow and its parts) use nothing else, so any
// toolkit can supply the views: ui/qt/ for the application, in-memory fakes
// for the tests.
//
// Every operation runs on the main thread. Unless a comment says otherwise, a
// setter only changes what is shown: it never calls back into the controller
// (no action, no delegate notice).

#include "ui/NumberStepper.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The table's data source and delegate in one (the machine list's controller).
class TableDelegate {
public:
    virtual ~TableDelegate() = default;
    // How many rows the table has.
    virtual int numberOfRows() const = 0;
    // The text of the row's cell, or nothing: then the row shows no cell.
    virtual std::optional<QString> viewForRow(int row) const = 0;
    // The row's further cells, after the name: whether the machine starts at
    // boot (a mark) and its state; empty while not known.
    struct RowFacts {
        QString startsAtBoot;
        QString state;
    };
    virtual RowFacts factsForRow(int row) const {
        (void)row;
        return {};
    }
    // Asked before every selection change the administrator makes (click,
    // keys). False: the selection stays as it is.
    virtual bool selectionShouldChange() = 0;
    // Told after the administrator changed the selection.
    virtual void selectionDidChange() = 0;
};

// A single-selection table of text rows: the name, then the row's facts.
class TableView {
public:
    virtual ~TableView() = default;
    // The data source and delegate; not owned. Null disconnects.
    virtual void setDelegate(TableDelegate* delegate) = 0;
    // Asks the delegate again for the row count and the cells. The selected row
    // index is kept while it is below the new row count, and cleared (-1)
    // otherwise. Sends no selection notice either way.
    virtual void reloadData() = 0;
    // Asks the delegate again for the rows' facts; the rows and the selection
    // stay as they are.
    virtual void reloadFacts() {}
    // The selected row, -1 when none.
    virtual int selectedRow() const = 0;
    // A selection change made by the administrator (a click on a row, -1 for a
    // click on empty space). The table first asks selectionShouldChange; when
    // refused, nothing changes. Otherwise it selects the row and then calls
    // selectionDidChange. Selecting the row already selected changes nothing
    // and sends nothing. The Qt view routes its mouse and key selection
    // through this; the tests call it to act as the administrator.
    virtual void selectRow(int row) = 0;
    // The controller's own selection change (-1 clears): no question, no
    // notice. Out-of-range rows clear the selection.
    virtual void setSelectedRow(int row) = 0;
};

// A pop-up list of titles (the user list).
class PopUpButton {
public:
    virtual ~PopUpButton() = default;
    // Empties the list; afterwards nothing is selected.
    virtual void removeAllItems() = 0;
    // Appends one item per title, in order. A title already present (in the
    // list before, or earlier in `titles`) is not added again. Adding to an
    // empty list selects the first item, as pop-ups do.
    virtual void addItemsWithTitles(const QStringList& titles) = 0;
    // Selects the item with exactly this title. When there is none, the
    // selection is left as the pop-up has it.
    virtual void selectItemWithTitle(const QString& title) = 0;
    // The selected item's title, nothing when no item is selected.
    virtual std::optional<QString> selectedItemTitle() const = 0;
    // Every item's title, in menu order.
    virtual QStringList itemTitles() const = 0;
    // The selected item's index, -1 when none is selected.
    virtual int indexOfSelectedItem() const = 0;
    // Selects the item at the index; an index out of range leaves the
    // selection as it is.
    virtual void selectItemAtIndex(int index) = 0;
    // The title of the item at the index changes; nothing else does.
    virtual void setItemTitle(int index, const QString& title) = 0;
    // Disabled: shown dimmed, and the administrator cannot choose an item.
    virtual void setEnabled(bool enabled) = 0;
};

// A checkbox button. Setting boolValue does not send the button's action.
class Checkbox {
public:
    virtual ~Checkbox() = default;
    virtual bool boolValue() const = 0; // ticked = true
    virtual void setBoolValue(bool on) = 0;
    virtual void setEnabled(bool enabled) = 0;
};

// A push button.
class Button {
public:
    virtual ~Button() = default;
    virtual void setEnabled(bool enabled) = 0;
};

// A read-only text label.
class TextField {
public:
    virtual ~TextField() = default;
    virtual void setStringValue(const QString& text) = 0;
    virtual void setHidden(bool hidden) = 0;
    // Disabled: the text is shown dimmed.
    virtual void setEnabled(bool enabled) = 0;
};

// A message that stands in place of the machine table's rows when they could
// not be read. While it is shown the table is hidden, its rows, selection and
// delegate kept as they are; hidden again (as it starts), the table shows as
// it was. The text is shown literally, never as rich text.
class ErrorPanel {
public:
    virtual ~ErrorPanel() = default;
    virtual void setStringValue(const QString& text) = 0;
    virtual void setHidden(bool hidden) = 0;
};

// A titled group box.
class Box {
public:
    virtual ~Box() = default;
    virtual void setTitle(const QString& title) = 0;
    // Hides or shows the box with everything inside it.
    virtual void setHidden(bool hidden) = 0;
};

// The search field over the machine table.
class SearchField {
public:
    virtual ~SearchField() = default;
    // The text as typed, untrimmed.
    virtual QString stringValue() const = 0;
    virtual void setStringValue(const QString& text) = 0;
};

// An empty place-holder in the layout that builds a stepper inside itself.
class StepperHost {
public:
    virtual ~StepperHost() = default;
    // A new stepper shown inside the place-holder. The caller owns the
    // returned object; destroying it removes the stepper's controls (the Qt
    // view must cope with the window having gone first).
    virtual std::unique_ptr<NumberStepper> makeNumberStepper(const NumberStepperSpec& params) = 0;
};

// Response codes of a sheet: the first button gives 1000, the second 1001, ...
constexpr int AlertFirstButtonReturn = 1000;
constexpr int AlertSecondButtonReturn = 1001;

// A confirmation alert shown as a sheet on the window.
class Alert {
public:
    virtual ~Alert() = default;
    // Adds a button after the existing ones (the first is the default button).
    virtual void addButtonWithTitle(const QString& title) = 0;
    virtual void setMessageText(const QString& text) = 0;
    virtual void setInformativeText(const QString& text) = 0;
    // A list below the informative text: an optional heading, then one line
    // per entry; each call adds a section under the earlier ones. The texts
    // show literally. The sections share one area that scrolls where the
    // sheet would be taller than the screen (the buttons always show); a line
    // too wide for the sheet is cut and shows its whole text as a tooltip.
    virtual void addAccessoryList(const QString& heading, const QStringList& lines) = 0;
    // The same for lines of prose (a machine and why it won't start): a line
    // too wide for the sheet wraps onto further rows, never cut.
    virtual void addWrappedAccessoryList(const QString& heading, const QStringList& lines) {
        addAccessoryList(heading, lines);
    }
    // The button that Return presses (a response code, AlertFirstButtonReturn
    // + its index). Unless set, the first button is the default.
    virtual void setDefaultButton(int response) = 0;
    // Lays the alert out after its accessory was set.
    virtual void layout() = 0;
    // Shows the alert window-modally and returns at once. When the
    // administrator answers, the sheet closes and `completion` runs once on
    // the main thread with 1000 + the index of the pressed button (Escape
    // answers as the "Cancel" button would). After the completion has run the
    // view releases the alert itself; the caller must not use it any more.
    virtual void beginSheetModal(std::function<void(int response)> completion) = 0;
};

// A window-modal progress panel with a Cancel button, for work that runs
// while the window stays responsive.
class ProgressPanel {
public:
    virtual ~ProgressPanel() = default;
    // Shows the panel with the text and no count yet. Cancel (or Escape) calls
    // `cancel` once on the main thread; the panel stays until end().
    virtual void begin(const QString& text, std::function<void()> cancel) = 0;
    // The text and how far the work has come.
    virtual void update(const QString& text, int done, int total) = 0;
    // Hides the panel; a later begin shows it again.
    virtual void end() = 0;
};

// The window itself.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // A new, empty alert belonging to the window (the view frees it after its
    // sheet has been answered, or with the window).
    virtual Alert* makeAlert() = 0;
    // The size the text takes when drawn with the system font of the given
    // point size (antialiased), one line per "\n"-terminated line.
    virtual QSizeF textSize(const QString& text, double fontSize) const = 0;
};

// The main window's controls, set by the layout loader before windowDidLoad.
// None of them is owned by the controller. The layout's container view and
// the caption beside the selected name are not used by the logic and are not
// listed.
struct BrambletWindowOutlets {
    WindowHost* m_window = nullptr;
    SearchField* m_search = nullptr;
    TableView* m_vms = nullptr;
    Checkbox* m_default_policy = nullptr;
    PopUpButton* m_users = nullptr;
    Box* m_user_controls = nullptr;
    // The selected user's permission: follows the default, allowed, denied.
    PopUpButton* m_user_allowed = nullptr;
    // The selected user's startup delay: ticked, VirtualBox's autostart
    // service waits the stepper's seconds before starting the user's
    // machines; unticked, the user has none of their own.
    Checkbox* m_user_startup_delay_set = nullptr;
    StepperHost* m_ph_user_startup_delay = nullptr;
    Box* m_vm_controls = nullptr;
    TextField* m_selected_vm = nullptr;
    TextField* m_vm_uuid = nullptr;
    TextField* m_vm_state = nullptr;
    TextField* m_vm_config = nullptr;
    TextField* m_label_delay = nullptr;
    StepperHost* m_ph_user_delay = nullptr;
    Checkbox* m_start_at_boot = nullptr;
    // How the host's shutdown stops the machine: the items of StopType::all().
    PopUpButton* m_stop_type = nullptr;
    Button* m_revert_vmconfig = nullptr;
    Button* m_save_vm_config = nullptr;
    TextField* m_make_selection = nullptr;
    // Why the selected machine could not be read, in the details pane; hidden
    // unless a read failed.
    TextField* m_vm_error = nullptr;
    // What will keep the shown machine from starting at boot, a line each;
    // hidden when nothing will. Optional.
    TextField* m_vm_warnings = nullptr;
    // Beside the greyed edit controls: why the machine takes no edit now;
    // hidden while it does. Optional.
    TextField* m_locked_reason = nullptr;
    // Why the selected user's machines could not be listed, in place of the
    // table's rows.
    ErrorPanel* m_list_error = nullptr;
    Checkbox* m_start_vms = nullptr;
    // Disabled while the users are not known (being read, or their list failed). Optional.
    Button* m_install = nullptr;
    Button* m_uninstall = nullptr;
    // By the install buttons: installed, not installed, or out of date. Optional.
    TextField* m_install_state = nullptr;
    // A one-line note under the table: why a click was refused, what is
    // being read.
    TextField* m_status = nullptr;
    // Shown while the install button gathers every user's machines.
    ProgressPanel* m_progress = nullptr;
};
