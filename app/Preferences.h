// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/PreferencesWindowController.h"
#include "app/UpdatePreferences.h"

#include <memory>

// The preferences window and its one pane, "Update". The process has one
// instance, made on first use (the first Preferences… or Check for Updates…)
// and kept until the application object goes away.
class Preferences {
public:
    static Preferences& shared();
    // True once shared() has made the instance.
    static bool exists();

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;
    ~Preferences();

    std::unique_ptr<PreferencesWindowController> m_window;
    UpdatePreferences* const updatePrefs; // owned by m_window

    // The window's title, in the administrator's language.
    static QString windowTitle();

private:
    Preferences();
    static void release();
};
