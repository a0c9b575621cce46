// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Preferenceable.h"
#include "app/Updater.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace Ui {
class UpdatePreferences;
}

// The "Update" pane: when the updater last loaded its feed, the updater's name
// and version, and the application's version. It owns the updater and is its
// delegate. Its layout is resources/UpdatePreferences.ui.
class UpdatePreferences : public QWidget, public Preferenceable, public UpdaterDelegate {
    Q_OBJECT
public:
    explicit UpdatePreferences(QWidget* parent = nullptr);
    ~UpdatePreferences() override;

    // Preferenceable
    QWidget* view() override { return this; }
    QString toolbarItemTitle() const override { return toolbarItemTitle_; }
    QIcon toolbarItemIcon() const override;

    // Asks the updater to check now, with this pane as the sender.
    void checkForUpdates();
    void showVersions();
    void showLastCheck();
    void refresh() { showLastCheck(); }

    // UpdaterDelegate
    void updaterDidFinishLoadingAppcast(Updater& updater, const Appcast& appcast) override;

    // The image file of the pane's icon: "UpdatePreferences.icns" among the
    // program's resources, else the .png or .svg that Linux desktops use.
    static std::optional<QString> iconFile();

    Updater* m_updater = nullptr; // owned as a child
    QLabel* m_last_check = nullptr;
    QLabel* m_updater_version = nullptr;
    QLabel* m_app_version = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void viewWillAppear();
    void showCheckResult(const UpdateCheckResult& result);

    std::unique_ptr<Ui::UpdatePreferences> m_ui;
    const QString toolbarItemTitle_;
};
