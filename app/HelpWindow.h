// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// The Help menu's windows: the README shipped in the program, and About with
// the version and the licence.
namespace HelpWindow {

// The help text (README.md, compiled into the program); empty when missing.
QString helpText();
// The About box's text: name, version, licence.
QString aboutText();

// Shows the help in a window of its own (not modal), and About as a sheet
// over `parent`. Each returns the window, owned by `parent`, for tests.
QWidget* showHelp(QWidget* parent);
QWidget* showAbout(QWidget* parent);

} // namespace HelpWindow
