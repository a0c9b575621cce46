// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HelpWindow.h"

#include "support/AppInfo.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace HelpWindow {

// The README is read from the compiled-in resources. Failure to open gives an empty string, which
// showHelp replaces with a notice.
QString helpText() {
    QFile file(QStringLiteral(":/help/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString aboutText() {
    // Name and version, description and licence are joined by blank lines as plain text.
    return localized("Bramblet %1").arg(appVersionName()) + QStringLiteral("\n\n") +
           localized("Makes VirtualBox machines start when this computer starts.") +
           QStringLiteral("\n\n") +
           localized("Licence: %1 (GNU General Public License, version 3 or later). This is "
                     "free software: you may change it and pass it on. There is NO WARRANTY, "
                     "to the extent permitted by law.")
               .arg(appLicence());
}

QWidget* showHelp(QWidget* parent) {
    // Each call makes a new window. WA_DeleteOnClose deletes it when closed, so a returned pointer
    // is only good while it is open.
    auto* window = new QDialog(parent);
    window->setObjectName(QStringLiteral("help_window"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(localized("Bramblet Help"));
    auto* layout = new QVBoxLayout(window);
    auto* text = new QTextBrowser(window);
    text->setObjectName(QStringLiteral("help_text"));
    // Links open nothing: the help is read here, and nothing is fetched.
    text->setOpenLinks(false);
    text->setOpenExternalLinks(false);
    const QString help = helpText();
    if (help.isEmpty())
        text->setPlainText(localized("The help text is missing from this build."));
    else
        text->setMarkdown(help);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    // The Close button emits rejected, which closes and so deletes the dialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    layout->addWidget(buttons);
    window->resize(720, 600);
    window->show();
    return window;
}

QWidget* showAbout(QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("about_box"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(localized("About Bramblet"));
    // Plain text keeps the version and licence strings from being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(aboutText());
    box->setStandardButtons(QMessageBox::Ok);
    // open() returns at once. The box is modal to its parent window only, unlike exec().
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

} // namespace HelpWindow
