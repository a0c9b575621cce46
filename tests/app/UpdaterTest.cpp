// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Updater.h"
#include "FeedServer.h"
#include "app/AppDelegate.h"
#include "app/Appcast.h"
#include "app/Preferences.h"
#include "support/AppInfo.h"
#include "support/Defaults.h"
#include "testing/sandbox/TestHelpers.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The items are wrapped in an RSS 2.0 channel that declares the sparkle namespace, so that
// sparkle:version attributes and elements inside the items can be read.
QByteArray feed(const QString& items) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<rss version=\"2.0\" "
                           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                           "<channel><title>Bramblet</title>") +
            items + QStringLiteral("</channel></rss>\n"))
        .toUtf8();
}

// This builds one item whose version is an attribute of its enclosure. With an empty link no link
// element is written, so the item's web address can only come from the enclosure's URL. For
// example, "2.0" gives the title "Bramblet 2.0" and an enclosure file named for 2.0.
QString enclosureItem(const QString& version, const QString& link = {}) {
    return QStringLiteral("<item><title>Bramblet %1</title>%2"
                          "<enclosure url=\"https://example.org/Bramblet-%1.tar.gz\" "
                          "sparkle:version=\"%1\" length=\"1\" type=\"application/gzip\"/></item>")
        .arg(version, link.isEmpty() ? QString() : QStringLiteral("<link>%1</link>").arg(link));
}

// Each test keeps its settings in a file of its own.
class UpdaterTest : public ::testing::Test {
protected:
    // The environment members below are built before SetUp runs. They can use m_dir's path because
    // m_dir is declared, and so initialised, before them.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The feed address is stored under FEED_URL_KEY through Defaults, and the Updater is expected
    // to read it back from there.
    static void setFeed(const QString& url) {
        Defaults::saveData(Updater::FEED_URL_KEY, url.toUtf8());
    }

    // Runs one check to its end; nothing when it never finished.
    static std::optional<UpdateCheckResult> check(Updater& updater) {
        // result stays empty unless checkFinished fires, which is how a check that never ends is
        // reported.
        std::optional<UpdateCheckResult> result;
        QEventLoop loop;
        auto connection =
            QObject::connect(&updater, &Updater::checkFinished, [&](const UpdateCheckResult& r) {
                result = r;
                loop.quit();
            });
        // A ten-second cap: if it fires, the loop quits with result still empty, and the calling
        // test's ASSERT fails.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        updater.checkForUpdates();
        // A check can finish inside checkForUpdates itself. quit() called before exec() does not
        // stop a later exec(), so entering the loop then would wait the full ten seconds.
        if (!result)
            loop.exec();
        // Disconnecting keeps a later check on the same updater from writing into this frame's
        // result and loop after they are gone, as happens when the pane's updater is checked
        // again.
        QObject::disconnect(connection);
        return result;
    }

    QTemporaryDir m_dir;
    // Declared after m_dir so that the directory exists when these variables are set. They point
    // settings and logs into it for this test alone.
    ScopedEnv m_settings{"BRAMBLET_SETTINGS", m_dir.path() + "/settings.ini"};
    ScopedEnv m_logs{"BRAMBLET_LOG_DIR", m_dir.path() + "/logs"};
};

// Records whether, and with how many items, the updater reported a loaded appcast. The tests use
// it to show that only a parsed feed reaches the delegate.
struct RecordingDelegate : UpdaterDelegate {
    void updaterDidFinishLoadingAppcast(Updater&, const Appcast& appcast) override {
        ++calls;
        items = appcast.items.size();
    }
    int calls = 0;
    qsizetype items = 0;
};

} // namespace

TEST(VersionCompare, ComparesPartsAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Traced: "1.10" against "1.9" compares 10 with 9, so it is newer. "1.0" equals "1.0.0", and
    // "1.02" equals "1.2". "1.0b2" sorts before "1.0", while "b10" is after "b2". The last pair
    // has parts larger than a signed 64-bit integer holds and must still compare correctly.
    const Case cases[] = {
        {"1.10", "1.9", 1},   {"1.9", "1.10", -1},
        {"1.0", "1.0.0", 0},  {"1.0.1", "1.0", 1},
        {"2", "10", -1},      {"1.02", "1.2", 0},
        {"1.0b2", "1.0", -1}, {"1.0b10", "1.0b2", 1},
        {"1.0", "1.0rc1", 1}, {"12345678901234567890.1", "12345678901234567889.9", 1},
    };
    for (const Case& c : cases) {
        const int got = compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Only the sign of the result is checked, so any positive or negative magnitude passes.
        EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(AppcastParse, ReadsEnclosureAndElementVersionsAndPicksTheNewest) {
    // Three items: the version as an enclosure attribute, the version as sparkle elements, and no
    // version at all. The last is left out, giving two items, rather than failing the whole feed.
    const QByteArray text =
        feed(enclosureItem("1.9.0", "https://example.org/bramblet/1.9") +
             "<item><title>Bramblet 1.10</title><link>https://example.org/bramblet/1.10</link>"
             "<sparkle:version>1.10.0</sparkle:version>"
             "<sparkle:shortVersionString>1.10</sparkle:shortVersionString></item>" +
             "<item><title>no version</title></item>");
    QString error;
    const auto appcast = parseAppcast(text, &error);
    ASSERT_TRUE(appcast) << error.toStdString();
    ASSERT_EQ(appcast->items.size(), 2);
    const auto newest = appcast->newestItem();
    ASSERT_TRUE(newest);
    // 1.10.0 is newer than 1.9.0 when compared as numbers. The displayed version comes from
    // shortVersionString.
    EXPECT_EQ(newest->version, "1.10.0");
    EXPECT_EQ(newest->displayVersion, "1.10");
    EXPECT_EQ(newest->link, QUrl("https://example.org/bramblet/1.10"));
}

TEST(AppcastParse, OffersOnlyWebLinks) {
    // Neither the link element nor the enclosure here uses a web scheme. The item is kept, but
    // with no link.
    const auto appcast = parseAppcast(
        feed("<item><link>javascript:alert(1)</link>"
             "<enclosure url=\"file:///etc/passwd\" sparkle:version=\"2.0\"/></item>"));
    ASSERT_TRUE(appcast);
    EXPECT_TRUE(appcast->items.at(0).link.isEmpty());
    const auto enclosureOnly = parseAppcast(feed(enclosureItem("2.0")));
    ASSERT_TRUE(enclosureOnly);
    // With no link element, the enclosure's https URL is used as the item's link.
    EXPECT_EQ(enclosureOnly->items.at(0).link, QUrl("https://example.org/Bramblet-2.0.tar.gz"));
}

TEST(AppcastParse, RejectsWhatIsNotAFeed) {
    // Each case must fail: empty input, HTML, an undeclared namespace prefix, a truncated
    // document, an item without a version, and a version with no numbers.
    const QByteArray cases[] = {
        "",
        "<html><body>Not found</body></html>",
        "<rss><channel><item><enclosure sparkle:version=\"1.0\"/></item>", // undeclared prefix
        feed(enclosureItem("1.0")).replace("</rss>", ""),                  // truncated
        feed("<item><title>Bramblet</title></item>"),                      // no version
        feed(enclosureItem("beta")),                                       // not a version
    };
    for (const QByteArray& text : cases) {
        QString error;
        EXPECT_FALSE(parseAppcast(text, &error)) << text.toStdString();
        // A failure must also fill in the error text, which the updater passes on to the user.
        EXPECT_FALSE(error.isEmpty()) << text.toStdString();
    }
}

TEST_F(UpdaterTest, NewerVersionIsOfferedWithItsLink) {
    // 1.9.5 is newer than 1.9.0 but older than 1.10.0, so 1.10.0 is offered with its own link.
    FeedServer server(feed(enclosureItem("1.9.0") +
                           enclosureItem("1.10.0", "https://example.org/bramblet/1.10.0")));
    setFeed(server.url());
    Updater updater;
    updater.setCurrentVersion("1.9.5");
    RecordingDelegate delegate;
    updater.setDelegate(&delegate);
    // A fresh settings file holds no last check, so the date is empty before the first check.
    ASSERT_FALSE(updater.lastUpdateCheckDate());

    // One second of slack leaves room for how the stored date is written and read back.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto result = check(updater);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::UpdateAvailable)
        << result->informative.toStdString();
    EXPECT_EQ(result->version, "1.10.0");
    EXPECT_EQ(result->link, QUrl("https://example.org/bramblet/1.10.0"));
    EXPECT_TRUE(result->informative.contains("1.10.0"));
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(delegate.items, 2);
    ASSERT_TRUE(updater.lastUpdateCheckDate());
    EXPECT_GE(*updater.lastUpdateCheckDate(), before);
    // The check fetched the feed exactly once.
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(UpdaterTest, SameVersionIsUpToDate) {
    // 1.0 and 1.0.0 compare equal and 0.9 is older, so the newest item matches the current
    // version.
    FeedServer server(feed(enclosureItem("1.0.0") + enclosureItem("0.9")));
    setFeed(server.url());
    Updater updater;
    updater.setCurrentVersion("1.0");
    const auto result = check(updater);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::UpToDate);
    EXPECT_EQ(result->message, "You're up to date!");
    EXPECT_TRUE(result->link.isEmpty());
    EXPECT_TRUE(updater.lastUpdateCheckDate());
}

TEST_F(UpdaterTest, FailuresSayWhyAndKeepTheLastCheck) {
    // A stored last-check value that every failing case below must leave byte for byte as it is.
    const QByteArray stored = "2024-03-01T10:00:00.000Z";
    Defaults::saveData(Updater::LAST_CHECK_KEY, stored);

    // A port that was free a moment ago: nothing answers there.
    QString unreachable;
    {
        // The server is destroyed at the closing brace, freeing its port before the check tries to
        // connect there.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        unreachable = QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(probe.serverPort());
    }
    // These servers live through the whole loop, so their URLs keep answering for each case.
    FeedServer malformed("<rss><channel><item>");
    FeedServer html("<html><body>Hello</body></html>");
    FeedServer missing("Not found", "404 Not Found");
    struct Case {
        QString url;
        QString reason;
    };
    // The cases cover three kinds of failure: nothing answering and a 404 status are reported as
    // not loaded; a truncated feed and HTML are reported as not valid; and an ftp address gets its
    // own "not a valid" wording.
    const Case cases[] = {
        {unreachable, "could not be loaded"},
        {malformed.url(), "not valid"},
        {html.url(), "not valid"},
        {missing.url(), "could not be loaded"},
        {"ftp://example.org/appcast.xml", "not a valid"},
    };
    for (const Case& c : cases) {
        setFeed(c.url);
        // A new updater and delegate for each case keep the call counts at zero from the start.
        Updater updater;
        RecordingDelegate delegate;
        updater.setDelegate(&delegate);
        const auto result = check(updater);
        ASSERT_TRUE(result) << c.url.toStdString();
        EXPECT_EQ(result->kind, UpdateCheckResult::Kind::Failed) << c.url.toStdString();
        EXPECT_EQ(result->message, "Update check failed");
        EXPECT_TRUE(result->informative.contains(c.reason)) << result->informative.toStdString();
        EXPECT_EQ(delegate.calls, 0);
        EXPECT_EQ(Defaults::loadData(Updater::LAST_CHECK_KEY), stored) << c.url.toStdString();
    }
}

TEST_F(UpdaterTest, OversizedFeedIsRefused) {
    // Padding of MAX_FEED_BYTES plus 4096 spaces comes before an otherwise valid feed, so only its
    // size can make the check fail. The failure records no check date.
    FeedServer server(QByteArray(Updater::MAX_FEED_BYTES + 4096, ' ') + feed(enclosureItem("9.0")));
    setFeed(server.url());
    Updater updater;
    const auto result = check(updater);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::Failed);
    EXPECT_FALSE(updater.lastUpdateCheckDate());
}

// The menu action before the preferences window was ever opened: it makes the
// shared preferences (pane loaded, updater's delegate set) and starts a check.
// Then the pane shows the versions and the last check.
TEST_F(UpdaterTest, CheckForUpdateMenuMakesThePreferencesAndThePaneShowsTheCheck) {
    FeedServer server(feed(enclosureItem("0.1")));
    setFeed(server.url());
    // No shared preferences exist yet. The menu action must create them itself.
    ASSERT_FALSE(Preferences::exists());
    AppDelegate delegate;
    delegate.checkForUpdate();
    ASSERT_TRUE(Preferences::exists());
    Preferences& preferences = Preferences::shared();
    UpdatePreferences* pane = preferences.updatePrefs;
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->m_updater->delegate(), pane);
    // The check is still running when checkForUpdate returns, so the test can wait for its signal
    // below.
    EXPECT_TRUE(pane->m_updater->isChecking());
    std::optional<UpdateCheckResult> result;
    QEventLoop loop;
    QObject::connect(pane->m_updater, &Updater::checkFinished, &loop,
                     [&](const UpdateCheckResult& r) {
                         result = r;
                         loop.quit();
                     });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // The loop runs only while the check is in progress, and the ten-second timer bounds the wait.
    if (pane->m_updater->isChecking())
        loop.exec();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::UpToDate);
    EXPECT_EQ(server.requests(), 1);
    // This lets the result box appear. With the preferences window hidden, the box is looked for
    // among the top-level windows and closed there.
    QCoreApplication::processEvents();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "update_check_result")
            top->close();

    // Opening the window later must reuse the same shared preferences that the menu action made.
    EXPECT_EQ(&preferences, &Preferences::shared());
    EXPECT_EQ(preferences.m_window->windowTitle(), QString::fromUtf8("Preferences\u2026"));
    EXPECT_EQ(pane->toolbarItemTitle(), "Update");
    EXPECT_TRUE(UpdatePreferences::iconFile().has_value());
    EXPECT_FALSE(pane->toolbarItemIcon().isNull());

    // The check above is the last one: a date, not "Never".
    delegate.showPreferences();
    EXPECT_TRUE(preferences.m_window->isVisible());
    const QString shownCheck = pane->m_last_check->text();
    EXPECT_NE(shownCheck, "Never");
    EXPECT_FALSE(shownCheck.isEmpty());
    const auto info = Updater::bundleInfo();
    // The label is the name, one space, and the short version. The checks that follow rule out
    // stray leading or trailing spaces.
    EXPECT_EQ(pane->m_updater_version->text(), info.name + " " + info.shortVersion);
    EXPECT_FALSE(pane->m_updater_version->text().startsWith(' '));
    EXPECT_FALSE(pane->m_updater_version->text().endsWith(' '));
    EXPECT_EQ(pane->m_app_version->text(), appVersionName());

    // Shown again: the same window, the texts filled afresh; with no stored
    // check the pane says "Never".
    preferences.m_window->hide();
    pane->m_app_version->clear();
    // Removing the key straight from the settings file leaves no stored check, so the pane has to
    // show "Never".
    QSettings(Defaults::settingsFile(), QSettings::IniFormat).remove(Updater::LAST_CHECK_KEY);
    delegate.showPreferences();
    // The label cleared above is filled in again when the window is shown.
    EXPECT_EQ(pane->m_app_version->text(), appVersionName());
    EXPECT_EQ(pane->m_last_check->text(), "Never");

    // A check while the window is open changes "Never" to the date.
    const auto second = check(*pane->m_updater);
    ASSERT_TRUE(second);
    EXPECT_NE(pane->m_last_check->text(), "Never");
    QCoreApplication::processEvents();
    // With the window open, the result box is found as a child of the preferences window.
    auto* box = preferences.m_window->findChild<QMessageBox*>("update_check_result");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "You're up to date!");
    box->close();
    preferences.m_window->hide();
}

// The demo's feed is a local file.
TEST_F(UpdaterTest, FileFeedIsRead) {
    const QString path = m_dir.path() + "/appcast.xml";
    ASSERT_TRUE(
        writeFile(path, QString::fromUtf8(feed(enclosureItem("7.0", "https://example.org/7.0")))));
    // A file URL built from the local path. The updater reads it like an HTTP feed.
    setFeed(QUrl::fromLocalFile(path).toString());
    Updater updater;
    const auto result = check(updater);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::UpdateAvailable);
    EXPECT_EQ(result->link, QUrl("https://example.org/7.0"));
}

// A distribution's package (BRAMBLET_PACKAGED) leaves updates to the package
// manager: the pane offers no check; otherwise it does.
TEST_F(UpdaterTest, OnlyAnUnpackagedBuildOffersTheUpdateCheck) {
    UpdatePreferences pane;
    auto* button = pane.findChild<QPushButton*>("m_check_now");
    ASSERT_NE(button, nullptr);
    // The button is hidden exactly when BRAMBLET_PACKAGED is non-zero, and the delegate's answer
    // follows the same setting.
    EXPECT_EQ(button->isHidden(), bool(BRAMBLET_PACKAGED));
    EXPECT_EQ(AppDelegate::offersUpdateCheck(), !BRAMBLET_PACKAGED);
}
