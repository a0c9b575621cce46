// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// A pane of the preferences window: its view, and the title and icon of its
// toolbar item.
class Preferenceable {
public:
    virtual ~Preferenceable() = default;
    virtual QWidget* view() = 0;
    virtual QString toolbarItemTitle() const = 0;
    virtual QIcon toolbarItemIcon() const = 0;
};
