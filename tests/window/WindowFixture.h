// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "FakeViews.h"
#include "Settle.h"
#include "testing/sandbox/TestSandbox.h"
#include "ui/BrambletWindow.h"
#include "vbox/VBoxManage.h"

#include <QFile>
#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// A sandbox with the simulated VirtualBox, a window of fake views and the
// controller. Users and machines are set up before load().
class WindowTest : public ::testing::Test {
protected:
    WindowTest() : me(loginName()) {}

    void SetUp() override {
        ASSERT_TRUE(sandbox.isValid());
        sandbox.setUsers({me});
    }

    // Builds the controller (which loads the stored policy) and loads the window.
    void load() {
        controller = std::make_unique<BrambletWindow>();
        controller->setOutlets(views.outlets());
        controller->windowDidLoad();
        settle();
    }

    void settle() { ::settle(*controller); }
    // One tick of the repeater, its read applied.
    void refresh() {
        controller->refreshDetails();
        settle();
    }

    // Save pressed; its write, made off the window's thread, applied.
    void save() {
        controller->saver().saveVMConfig();
        settle();
    }

    FakeStepper& stepper() const {
        return static_cast<FakeStepper&>(*controller->editor().userDelay());
    }

    // Clicks the machine's row and lets one refresh run, as a second passing would.
    void select(const QString& vm) {
        views.vms.click(vm);
        settle();
        refresh();
    }

    bool pendingEditShown() const { return views.save.enabled && views.revert.enabled; }

    // Where the simulated tool logs its runs, one line of arguments each, while
    // VBOXSIM_CALL_LOG points there.
    QString callLog() const { return sandbox.root() + "/calls.log"; }
    // The logged runs that `keep` accepts, in the order they were made.
    template <typename Keep> QStringList loggedRuns(Keep keep) const {
        QFile file(callLog());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList runs;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
            if (!line.isEmpty() && keep(line))
                runs << line;
        return runs;
    }
    QStringList modifyvmRuns() const {
        return loggedRuns([](const QString& run) { return run.startsWith("modifyvm "); });
    }

    const QString me;
    TestSandbox sandbox;
    FakeWindow views;
    std::unique_ptr<BrambletWindow> controller;
};
