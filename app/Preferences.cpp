// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Preferences.h"

#include "support/AppInfo.h"

#include <QCoreApplication>
#include <mutex>

namespace {
std::unique_ptr<Preferences> instance;
} // namespace

Preferences& Preferences::shared() {
    static std::once_flag once;
    std::call_once(once, [] {
        instance.reset(new Preferences());
        // Widgets must go before the application object does.
        qAddPostRoutine(&Preferences::release);
    });
    return *instance;
}

bool Preferences::exists() {
    return instance != nullptr;
}

void Preferences::release() {
    instance.reset();
}

Preferences::Preferences() : updatePrefs(new UpdatePreferences()) {
    m_window = std::make_unique<PreferencesWindowController>(QList<Preferenceable*>{updatePrefs},
                                                             windowTitle());
    // The pane's view is loaded with the window, so the updater already has its
    // delegate before the window is ever shown.
    m_window->ensurePolished();
}

Preferences::~Preferences() = default;

QString Preferences::windowTitle() {
    return localized("Preferences\u2026");
}
