#pragma once

#include "autostart/AutostartConfig.h"
#include "support/Timers.h"
#include "ui/Views.h"
#include "vbox/ParallelReader.h"
#include "vbox/VMTables.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The controller of the main window: the selected user's machines in a
// filtered table, the selected machine's autostart settings, the user's
// permission and the default policy, and installing or removing the boot
// service. It reaches its controls only through the view interfaces of
// ui/Views.h, so it runs the same against the Qt widgets and against fakes.
//
// The controller's state and every view call stay on the main thread; the
// VirtualBox reads (users, machine lists, a machine's details, the refresh, the
// install gathering) and Save's writes run on worker threads and their results
// are applied on the main thread when they arrive. An answer that is no longer
// wanted (another user or machine chosen meanwhile) is dropped by its request
// number. Control actions ignore their sender and take none here.
class StepReport;

class BrambletWindow : public TableDelegate {
public:
    // Loads the stored policy; the outlets are unset and the repeater idle.
    BrambletWindow();
    ~BrambletWindow() override;
    BrambletWindow(const BrambletWindow&) = delete;
    BrambletWindow& operator=(const BrambletWindow&) = delete;

    // Set by the layout loader before windowDidLoad.
    void setOutlets(const BrambletWindowOutlets& outlets) { m_outlets = outlets; }
    const BrambletWindowOutlets& outlets() const { return m_outlets; }

    // Window callbacks.
    void windowDidLoad();
    void windowWillClose();

    // Control actions.
    void changedSearchFilter();
    void userChanged();
    void changeUserAllowed();
    // The user's startup delay checkbox or stepper was changed by the administrator.
    void changeUserStartupDelay();
    void changeDefaultPolicy();
    void revertVMConfig();
    void saveVMConfig();
    void installConfig();
    void uninstallConfig();
    void startVMSChanged();
    // The start-at-boot checkbox or the delay stepper was changed by the
    // administrator.
    void changeStartAtBoot();
    // The administrator chose a stop type.
    void changeStopType();

    // The table's data source and delegate.
    int numberOfRows() const override;
    std::optional<QString> viewForRow(int row) const override;
    bool selectionShouldChange() override;
    void selectionDidChange() override;

    // The split view between the table and the controls: the divider stays
    // at 150 points and offers nothing to drag.
    static double constrainSplitPosition(double proposedPosition, int dividerIndex);
    static QRectF effectiveDividerRect(const QRectF& drawnRect, int dividerIndex);

    // The window's operations, in the order they are usually reached.
    void loadUsers();
    void selectUser();
    void applySearchFilter();
    void selectionChanged();
    // True when the selected machine has no unsaved edit.
    bool confirmSelectionChange();
    bool hasPendingEdit() { return !confirmSelectionChange(); }
    void refreshDetails();
    // The edit controls follow the shown machine's stored record and the
    // controls' values, at once and without reading VirtualBox.
    void showEditState();
    void revertSelectedVM();
    // Starts writing the pending edit; `afterSaved` runs once VirtualBox took
    // it, and never when it refused (the edit then stays in the controls).
    // False when no write was started.
    bool saveSelectedVM(std::function<void()> afterSaved = {});
    void userAllowedChanged();
    void userStartupDelayChanged();
    void defaultPolicyChanged();
    // Starts gathering what would start at boot, with progress and Cancel;
    // when it ends, shows the confirmation sheet. Returns at once.
    void confirmInstall();

    // True while a read started by the window has not been applied yet (tests
    // and benchmarks wait for this to settle).
    bool isReading() const { return m_reads_in_flight > 0; }
    int readsInFlight() const { return m_reads_in_flight; }

    // The machine tables' operations, on this window's tables.
    QStringList loadVMList(const QString& user) { return m_tables.loadVMList(user); }
    std::optional<vm_attrib> readVMInfo(const QString& user, const QString& name, bool forced) {
        return m_tables.readVMInfo(user, name, forced);
    }
    void writeVMAutostart(const QString& user, const QString& name, bool autostart, qint64 delay,
                          const QString& stopType = QString()) {
        m_tables.writeVMAutostart(user, name, autostart, delay, nullptr, stopType);
    }

    // State, readable for the application and the tests.
    VMTables& tables() { return m_tables; }
    AutostartConfig& autostartConfig() { return m_autostart_config; }
    const Repeater& timer() const { return m_timer; }
    NumberStepper* userDelay() const { return m_user_delay.get(); }
    NumberStepper* userStartupDelay() const { return m_user_startup_delay.get(); }
    const QStringList& unfilteredVMList() const { return m_unfiltered_vm_list; }
    const QStringList& vmList() const { return m_vm_list; }

private:
    // Sets the policy checkboxes from the policy as loaded.
    void savePolicy();
    void showStoredPolicy();
    // The stop type pop-up: the type it shows, and showing one.
    QString chosenStopType() const;
    void showStopType(const QString& type);
    // The machine the current selection points at.
    struct Selection {
        int row = -1;
        QString user;
        QString name;
    };
    std::optional<Selection> currentSelection() const;
    std::optional<QString> selectedUser() const;
    void installCompleted(int response, const AutostartGathering& gathered);
    void showInstallSheet(const AutostartGathering& gathered);
    // An alert naming the failed steps, when any failed.
    void reportSteps(const StepReport& steps);
    // An alert with the message, the details below it and an OK button.
    void showFailure(const QString& message, const QString& details);
    void showStatus(const QString& text);
    void showSavingStatus();
    // Asks whether to save or discard the pending edit before something that
    // would drop it; `proceed` runs after Save or Discard, nothing on Cancel.
    void askAboutPendingEdit(std::function<void()> proceed);
    // Runs `work` on a worker thread and `apply` with its result here, counted
    // in m_reads_in_flight.
    template <typename Result>
    void read(std::function<Result()> work, std::function<void(Result)> apply);
    void usersRead(const QStringList& users);
    // Reads the user's machines; the answer replaces the table's rows, or
    // shows in place of them why it could not be had.
    void readList(const QString& user);
    void listRead(quint64 request, const QString& user, VMTables::Listing listing);
    void detailsRead(quint64 request, const QString& user, const QString& name,
                     const VMInfoRead& read);
    void refreshRead(quint64 request, const QString& user, const QString& name,
                     const VMInfoRead& read);
    // Empty text hides the message.
    void showListError(const QString& text);
    void showDetailsError(const QString& text);
    // Why a listed machine bound to no UUID is neither read nor changed.
    QString unboundMachineText(const QString& user, const QString& name) const;
    void showDetails(const QString& user, const QString& name, const vm_attrib& record);
    // The machine is the selected row / its details are what the pane shows.
    bool isSelected(const QString& user, const QString& name) const;
    bool isShown(const QString& user, const QString& name) const;
    void gatheringProgress(const ReadProgress& progress);
    // What a save came to, made on a worker thread.
    struct SaveOutcome {
        VMTables::AutostartWrite write;
        VMInfoRead now; // after a failed run: what VirtualBox holds now
    };
    void saved(const QString& user, const QString& name, bool autostart, qint64 delay,
               const QString& stopType, const SaveOutcome& outcome);
    // While a save runs, a user switch or search that would drop its machine,
    // or any while a switch waits for the save, is refused: the line under
    // the table says what the window waits for.
    bool refuseWhileSaving(bool dropsShown);

    BrambletWindowOutlets m_outlets;
    Repeater m_timer;
    std::unique_ptr<NumberStepper> m_user_delay;
    // The selected user's startup delay (none while the window has no place for it).
    std::unique_ptr<NumberStepper> m_user_startup_delay;
    AutostartConfig m_autostart_config;
    VMTables m_tables;
    QStringList m_unfiltered_vm_list;
    QStringList m_vm_list;
    QString m_applied_search; // the search text m_vm_list was filtered with
    // The machine whose details the details box shows, none while it shows
    // the prompt. Keeps a filter change or a save from mixing two machines.
    std::optional<std::pair<QString, QString>> m_shown_vm; // user, machine

    // Delivers worker results on the main thread; results still on their way
    // when the controller goes are dropped with it.
    QObject m_context;
    int m_reads_in_flight = 0;
    quint64 m_list_request = 0;    // the machine list wanted now
    QString m_list_user;           // whose machines the table holds
    bool m_list_reading = false;   // the list wanted now is being read
    bool m_list_failed = false;    // its last read failed: the message shows
    bool m_details_failed = false; // the selected machine's read failed: the message shows
    quint64 m_detail_request = 0;  // the selected machine's read wanted now
    // A change made on the way that the status line tells (a database path
    // Bramblet set) until another machine is selected.
    QString m_status_note;
    bool m_saving = false;     // a save is under way: the controls are disabled
    quint64 m_saves = 0;       // saves begun; a refresh read before the last one is dropped
    bool m_refreshing = false; // a refresh read is under way: the next tick skips
    std::shared_ptr<ParallelReader> m_gathering; // while the install gathers
    // The user switch or search that waits for the save under way ("Save"
    // answered to the pending-edit sheet); dropped when the save fails.
    std::function<void()> m_after_save;
};
