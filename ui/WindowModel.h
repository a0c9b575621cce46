// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "autostart/AutostartConfig.h"
#include "support/Background.h"
#include "ui/Views.h"
#include "vbox/VMTables.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

// What the main window's controllers share: the window's controls, the
// stored policy, the machine tables and the lists the table shows, the
// machine the details pane shows, whether a save runs, and the reads made off
// the main thread. Every controller reads and writes it on the main thread
// only; none of it belongs to one of them alone.
class WindowModel {
public:
    WindowModel() = default;
    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    // The controls, set by the layout loader; none is owned here.
    BrambletWindowOutlets m_outlets;
    // The application's only policy; loaded again before each change.
    AutostartConfig m_autostart_config;
    // Each user's machine records (m_user_vms) and the listed user's UUIDs (vm_uuids).
    VMTables m_tables;
    QStringList m_unfiltered_vm_list; // the selected user's machines, as listed
    QStringList m_vm_list;            // the table's rows: that list, filtered by the search
    QString m_list_user;              // whose machines the table holds
    // The machine whose details the details box shows, none while it shows
    // the prompt. Keeps a filter change or a save from mixing two machines.
    std::optional<std::pair<QString, QString>> m_shown_vm; // user, machine
    bool m_saving = false; // a save is under way: the controls are disabled
    // The users were listed by the last read (false while reading, or when it
    // failed): nothing acts on a list that could not be read.
    bool m_users_known = false;
    bool m_users_reading = false;
    QString m_users_error; // why the last read of the users failed

    // What the last save did besides the write (a database path set for the
    // user), shown until another machine is selected.
    QString m_status_note;
    quint64 m_saves = 0; // saves begun; a refresh read before the last one is dropped

    // The machine the current selection points at: the selected row of the
    // table, the user selected in the pop-up.
    struct Selection {
        int row = -1;
        QString user;
        QString name;
    };
    std::optional<Selection> currentSelection() const;
    std::optional<QString> selectedUser() const;
    // The machine is the selected row / its details are what the pane shows.
    bool isSelected(const QString& user, const QString& name) const;
    bool isShown(const QString& user, const QString& name) const;

    // The one-line note under the table; empty text clears it.
    void showStatus(const QString& text);
    // An alert with the message, the details below it and an OK button.
    void showFailure(const QString& message, const QString& details);

    // Runs `work` on a worker thread and `apply` with its result on the main
    // thread, counted as a read in flight until it is applied. Results still
    // on their way when the model goes are dropped with it.
    template <typename Result>
    void read(std::function<Result()> work, std::function<void(Result)> apply) {
        ++m_reads_in_flight;
        runInBackground<Result>(&m_context, std::move(work),
                                [this, apply = std::move(apply)](Result result) {
                                    --m_reads_in_flight;
                                    apply(std::move(result));
                                });
    }
    int readsInFlight() const { return m_reads_in_flight; }
    // Delivers worker results and progress notes on the main thread.
    QObject* context() { return &m_context; }

private:
    QObject m_context;
    int m_reads_in_flight = 0;
};
