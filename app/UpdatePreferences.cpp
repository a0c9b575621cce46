// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/UpdatePreferences.h"

#include "app/AppDelegate.h"
#include "app/UpdateAlert.h"
#include "support/AppInfo.h"
#include "support/BundlePaths.h"
#include "ui_UpdatePreferences.h"

#include <QLocale>
#include <QShowEvent>

namespace {

// The date and the time to the second, in the administrator's locale and time zone.
QString formatCheckDate(const QDateTime& date) {
    // The locale's short time format is kept and only given seconds when it has none, so "h:mm AP"
    // becomes "h:mm:ss AP"; two checks within one minute then still read apart.
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QLatin1String("ss")))
        timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    // The updater stores the check time in UTC, so it is turned into local time first, and the
    // date and the time are both taken from that one value; otherwise the date could fall on the
    // UTC day.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), timeFormat);
}

} // namespace

// setupUi must run before the label pointers are copied out of m_ui, or they would be null. The
// updater is this pane's child, so it is deleted with the pane. As its delegate, the pane hears of
// each feed that loaded.
UpdatePreferences::UpdatePreferences(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::UpdatePreferences>()),
      toolbarItemTitle_(localized("Update")) {
    m_ui->setupUi(this);
    m_updater = new Updater(this);
    m_last_check = m_ui->m_last_check;
    m_updater_version = m_ui->m_updater_version;
    m_app_version = m_ui->m_app_version;
    m_updater->setDelegate(this);
    connect(m_ui->m_check_now, &QPushButton::clicked, this, [this] { checkForUpdates(); });
    // A package's updates come from the package manager: the pane shows the versions only.
    for (QWidget* part :
         {static_cast<QWidget*>(m_ui->m_check_now), static_cast<QWidget*>(m_ui->label_last_check),
          static_cast<QWidget*>(m_ui->m_last_check)})
        part->setVisible(AppDelegate::offersUpdateCheck());
    // Every result the updater emits becomes a message box, whatever started the check.
    connect(m_updater, &Updater::checkFinished, this,
            [this](const UpdateCheckResult& result) { showCheckResult(result); });
}

UpdatePreferences::~UpdatePreferences() = default;

// The types are tried in order and the first file found wins, so an .icns beats a .png; nothing
// when none of the three is there.
std::optional<QString> UpdatePreferences::iconFile() {
    for (const char* type : {"icns", "png", "svg"})
        if (auto file =
                Path::resourcePath(QStringLiteral("UpdatePreferences"), QString::fromLatin1(type)))
            return file;
    return std::nullopt;
}

QIcon UpdatePreferences::toolbarItemIcon() const {
    const auto file = iconFile();
    if (!file) {
        // A broken installation; the pane still works without its picture.
        qWarning("Bramblet: the pane icon UpdatePreferences is missing from the resources");
        return {};
    }
    return QIcon(*file);
}

// The updater drops a request made while a check is under way, so a second click during a slow
// check does nothing and reports nothing.
void UpdatePreferences::checkForUpdates() {
    m_updater->checkForUpdates(this);
}

void UpdatePreferences::showVersions() {
    // Cleared first, so the label stays empty when either the name or the version is empty.
    m_updater_version->setText(QString());
    const Updater::BundleInfo info = Updater::bundleInfo();
    if (!info.name.isEmpty() && !info.shortVersion.isEmpty())
        m_updater_version->setText(info.name + QLatin1Char(' ') + info.shortVersion);
    m_app_version->setText(appVersionName());
}

void UpdatePreferences::showLastCheck() {
    // "Never" also covers a stored date that no longer parses, since lastUpdateCheckDate gives
    // nothing then too.
    if (const auto date = m_updater->lastUpdateCheckDate())
        m_last_check->setText(formatCheckDate(*date));
    else
        m_last_check->setText(localized("Never"));
}

// The updater calls this only after the feed parsed and the new check time was saved, and before
// it emits checkFinished, so the label already shows the new time when the result box appears.
void UpdatePreferences::updaterDidFinishLoadingAppcast(Updater&, const Appcast&) {
    showLastCheck();
}

void UpdatePreferences::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only shows the program itself makes refresh the labels; a spontaneous show from the window
    // system leaves them as they are.
    if (!event->spontaneous())
        viewWillAppear();
}

void UpdatePreferences::viewWillAppear() {
    showVersions();
    showLastCheck();
}

void UpdatePreferences::showCheckResult(const UpdateCheckResult& result) {
    // A hidden pane gives the box no parent, so it is not tied to a window the administrator
    // cannot see.
    showUpdateCheckResult(result, isVisible() ? window() : nullptr);
}
