// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// "VBoxManage guestproperty get|set|delete|unset|enumerate|wait", as
// VBoxManageGuestProp.cpp handles it; the arguments after "guestproperty".
int guestPropertyCommand(const QStringList& arguments);
