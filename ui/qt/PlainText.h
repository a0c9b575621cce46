#pragma once

class QMessageBox;

// A message box shows its texts literally: machine names, paths and tool
// messages are outside text, and Qt would draw one that looks like HTML
// ("<b>", "<img src=...>") as rich text. Call after the texts are set: the
// informative label only exists once it has text.
void showPlainText(QMessageBox& box);
