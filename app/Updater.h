// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Appcast.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkReply;
class Updater;

// Told by the updater when it has loaded its update feed.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void updaterDidFinishLoadingAppcast(Updater& updater, const Appcast& appcast) = 0;
};

// What a check found, for the administrator.
struct UpdateCheckResult {
    enum class Kind { UpdateAvailable, UpToDate, Failed };
    Kind kind = Kind::Failed;
    QString message;     // the headline
    QString informative; // the details
    QString version;     // the newest version the feed lists (empty on failure)
    QUrl link;           // where to get it (UpdateAvailable only; may be empty)
};

// Bramblet's software-update framework: reads the update feed named in the
// settings ("update_feed_url"), compares the newest release with the running
// version and reports the result. It never downloads or runs anything; a newer
// release is offered as a link for the administrator to follow.
//
// Everything runs on the main thread: the network replies arrive there.
class Updater : public QObject {
    Q_OBJECT
public:
    // The framework's own name and version, as the preferences pane shows them.
    struct BundleInfo {
        QString name;
        QString shortVersion;
    };
    static BundleInfo bundleInfo();

    static const QString FEED_URL_KEY;   // settings key of the feed address
    static const QString LAST_CHECK_KEY; // settings key of the last successful check
    static const QString DEFAULT_FEED_URL;
    // Feeds are small; anything larger is not a feed.
    static constexpr qint64 MAX_FEED_BYTES = 1024 * 1024;

    explicit Updater(QObject* parent = nullptr);

    void setDelegate(UpdaterDelegate* delegate) { m_delegate = delegate; }
    UpdaterDelegate* delegate() const { return m_delegate; }

    // The version compared with the feed; the application's version by default.
    void setCurrentVersion(const QString& version) { m_current_version = version; }

    // The feed address from the settings, or the default.
    QUrl feedUrl() const;

    // Starts a check now, at the administrator's request; returns at once and
    // reports through checkFinished. A check already under way is not doubled.
    void checkForUpdates(QObject* sender = nullptr);
    bool isChecking() const { return !m_reply.isNull(); }

    // When a feed was last loaded successfully; nothing before the first one.
    std::optional<QDateTime> lastUpdateCheckDate() const;

signals:
    void checkFinished(const UpdateCheckResult& result);

private:
    void replyFinished(QNetworkReply* reply);
    void finish(const UpdateCheckResult& result);
    UpdateCheckResult failure(const QString& reason) const;

    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    UpdaterDelegate* m_delegate = nullptr;
    QString m_current_version;
    // How long an unanswered request is waited for.
    static constexpr int TIMEOUT_MS = 15000;
    bool m_too_large = false;
};
