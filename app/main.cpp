// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/AppDelegate.h"
#include "app/ImageFormatWarmUp.h"
#include "app/StartupOptions.h"
#include "privileged/Authorise.h"
#include "privileged/PrivilegeChoice.h"
#include "support/AppInfo.h"
#include "support/BundlePaths.h"
#include "support/Translations.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

namespace {

QStringList argumentList(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The options; on a mistake, nothing, once the error and the usage are on standard error.
std::optional<StartupOptions> parseOptions(const QStringList& arguments) {
    QString error;
    auto options = StartupOptions::parse(arguments, &error);
    if (!options)
        std::fprintf(stderr, "bramblet: %s\n%s", qPrintable(error),
                     qPrintable(StartupOptions::usage()));
    return options;
}

// Options that print and exit need no display.
bool wantsNoWindow(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--print-bundle" || argument == "--help" || argument == "-h" ||
            argument == "--version")
            return true;
    }
    return false;
}

int runWithoutWindow(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const auto options = parseOptions(argumentList(argc, argv));
    if (!options)
        return 2;
    options->apply();
    if (options->help)
        std::fputs(qPrintable(StartupOptions::usage()), stdout);
    else if (options->version)
        std::printf("Bramblet %s\n%s", qPrintable(appVersionName()), qPrintable(appLicenceText()));
    else
        std::fputs(qPrintable(bundleReport()), stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (wantsNoWindow(argc, argv))
        return runWithoutWindow(argc, argv);
    // Without a display Qt would abort with a core dump; say what to do instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("bramblet: no display to show the window on; run it in a desktop session "
                   "or under xvfb-run (bramblet-cli needs no display)\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bramblet"));
    QCoreApplication::setApplicationVersion(appVersionName());
    QGuiApplication::setDesktopFileName(QStringLiteral("bramblet"));
    // QApplication has taken its own options (-platform, ...) out of argv.
    const auto options = parseOptions(QCoreApplication::arguments());
    if (!options)
        return 2;
    options->apply();
    // After apply(): a sandbox root changes where pkexec and the action are looked up.
    Authorise::shared().setMechanism(makeWindowMechanism());
    // One helper session for the window's life: the administrator is asked once.
    Authorise::shared().setSessionMode(true);
    installTranslations(app);
    std::optional<ImageFormatWarmUp> imageFormats;
    if (const auto icon = Path::resourcePath(QStringLiteral("bramblet"), QStringLiteral("png")))
        imageFormats.emplace(*icon);

    AppDelegate delegate;
    if (!delegate.applicationDidFinishLaunching())
        return 0; // VirtualBox is missing: the alert has been shown.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    app.exec();
    return 0;
}
