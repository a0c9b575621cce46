// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The update feed ("appcast") that Bramblet's updater reads: an RSS 2.0
// document whose <item>s are the published releases. Each item names its
// version in one of two ways, as Sparkle feeds do:
//
//   <item>
//     <title>Bramblet 1.2.0</title>
//     <link>https://example.org/bramblet/1.2.0</link>        (release page)
//     <enclosure url="https://example.org/Bramblet-1.2.0.tar.gz"
//                sparkle:version="1.2.0" sparkle:shortVersionString="1.2"/>
//   </item>
//
// or with a <sparkle:version> element inside the item. The sparkle prefix is
// the namespace "http://www.andymatuschak.org/xml-namespaces/sparkle". The
// link offered to the administrator is the item's <link>, else the
// enclosure's url; only http and https links are offered.
struct AppcastItem {
    QString title;
    QString version;        // compared with the running version
    QString displayVersion; // shown; the version when the feed gives none
    QUrl link;              // empty when the item has no usable link
};

struct Appcast {
    QList<AppcastItem> items; // every item with a usable version, feed order

    // The item with the highest version, nothing when there are no items.
    std::optional<AppcastItem> newestItem() const;
};

// The feed parsed, or nothing with `error` set to a short reason when the text
// is not an RSS feed or lists no release with a version.
std::optional<Appcast> parseAppcast(const QByteArray& text, QString* error = nullptr);

// Compares two version texts numerically, part by part ("1.10" > "1.9",
// "1.0" == "1.0.0"). A part's leading digits are its number; letters after
// them mark a pre-release that sorts before the plain number ("1.0b2" <
// "1.0"). Returns <0, 0 or >0 like strcmp.
int compareVersions(const QString& a, const QString& b);

// True when the text looks like a version: digits first.
bool isVersionText(const QString& text);
