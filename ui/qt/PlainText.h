// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QMessageBox;
class QString;

// A message box shows its texts literally: machine names, paths and tool
// messages are outside text, and Qt would draw one that looks like HTML
// ("<b>", "<img src=...>") as rich text. Call after the texts are set: the
// informative label only exists once it has text.
void showPlainText(QMessageBox& box);

// A tooltip that shows `text` literally. Qt takes a tooltip that looks like
// HTML for rich text, so the text goes escaped into rich text that keeps its
// spaces and line breaks as they are.
QString plainToolTip(const QString& text);
