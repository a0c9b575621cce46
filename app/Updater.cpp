// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Updater.h"

#include "support/AppInfo.h"
#include "support/Defaults.h"

#include <QNetworkReply>
#include <QNetworkRequest>

const QString Updater::FEED_URL_KEY = QStringLiteral("update_feed_url");
const QString Updater::LAST_CHECK_KEY = QStringLiteral("last_update_check");
const QString Updater::DEFAULT_FEED_URL =
    QStringLiteral("https://bramblet.example.org/appcast.xml");

Updater::BundleInfo Updater::bundleInfo() {
    return {QStringLiteral("BrambletUpdater"), QStringLiteral("1.0")};
}

// The running application's version unless setCurrentVersion replaces it; it is compared with the
// feed and sent in the User-Agent.
Updater::Updater(QObject* parent) : QObject(parent), m_current_version(appVersionName()) {}

QUrl Updater::feedUrl() const {
    // The default is passed as the fallback for a missing key, and a stored value that trims to
    // nothing falls back to it as well, so the address is never empty.
    const QString configured =
        QString::fromUtf8(Defaults::loadData(FEED_URL_KEY, DEFAULT_FEED_URL.toUtf8())).trimmed();
    return QUrl(configured.isEmpty() ? DEFAULT_FEED_URL : configured);
}

// Nothing both when no check was ever saved and when the stored text is not an ISO date with
// milliseconds.
std::optional<QDateTime> Updater::lastUpdateCheckDate() const {
    const auto stored = Defaults::loadData(LAST_CHECK_KEY);
    if (!stored)
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(QString::fromUtf8(*stored), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

void Updater::checkForUpdates(QObject* /*sender*/) {
    // isChecking holds while m_reply points at a live reply; the dropped call emits no
    // checkFinished of its own.
    if (isChecking())
        return;
    const QUrl url = feedUrl();
    const QString scheme = url.scheme().toLower();
    // The scheme is lowercased, so "HTTPS:" passes too; an invalid address or any other scheme,
    // such as ftp, ends as a failure without any request being made.
    if (!url.isValid() || !(scheme == QLatin1String("https") || scheme == QLatin1String("http") ||
                            scheme == QLatin1String("file"))) {
        // Reported after returning, like every other result.
        const UpdateCheckResult result = failure(
            localized("The update feed address is not a valid http, https or file address:") +
            QLatin1Char(' ') + url.toString());
        QMetaObject::invokeMethod(
            this, [this, result] { finish(result); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(TIMEOUT_MS);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Bramblet/%1").arg(m_current_version));
    // Reset for each request, since replyFinished reads it to tell an abort for size from a real
    // network error.
    m_too_large = false;
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        // Past MAX_FEED_BYTES (1,048,576 bytes) the download is aborted; the abort ends the reply
        // with an error, which the flag turns into the "too large" message instead.
        if (received > MAX_FEED_BYTES) {
            m_too_large = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

void Updater::replyFinished(QNetworkReply* reply) {
    // Deleted later, not now, because this runs from the reply's own finished signal. m_reply is
    // cleared before finish emits, so isChecking is false by then and a handler may start a new
    // check.
    reply->deleteLater();
    m_reply.clear();
    if (m_too_large) {
        finish(failure(localized("The update feed is too large to be a feed.")));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish(failure(localized("The update feed could not be loaded:") + QLatin1Char(' ') +
                       reply->errorString()));
        return;
    }
    QString reason;
    const auto appcast = parseAppcast(reply->readAll(), &reason);
    if (!appcast) {
        finish(failure(localized("The update feed is not valid:") + QLatin1Char(' ') + reason));
        return;
    }
    // Only a feed that loaded and made sense counts as a check.
    Defaults::saveData(LAST_CHECK_KEY,
                       QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8());
    if (m_delegate)
        m_delegate->updaterDidFinishLoadingAppcast(*this, *appcast);

    const AppcastItem newest = *appcast->newestItem();
    UpdateCheckResult result;
    result.version = newest.displayVersion;
    // Only a strictly newer feed version is an update; an equal or older one reports up to date.
    // result.version holds the feed's display version either way.
    if (compareVersions(newest.version, m_current_version) > 0) {
        result.kind = UpdateCheckResult::Kind::UpdateAvailable;
        result.message = localized("A new version of Bramblet is available.");
        result.informative = localized("Bramblet %1 is available; you have %2.")
                                 .arg(newest.displayVersion, m_current_version);
        result.link = newest.link;
    } else {
        result.kind = UpdateCheckResult::Kind::UpToDate;
        result.message = localized("You're up to date!");
        result.informative =
            localized("Bramblet %1 is the newest version available.").arg(m_current_version);
    }
    finish(result);
}

UpdateCheckResult Updater::failure(const QString& reason) const {
    UpdateCheckResult result;
    result.kind = UpdateCheckResult::Kind::Failed;
    result.message = localized("Update check failed");
    result.informative = reason;
    return result;
}

// Every result, failure or not, leaves through this one signal.
void Updater::finish(const UpdateCheckResult& result) {
    emit checkFinished(result);
}
