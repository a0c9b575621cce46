// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Appcast.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

const QString SPARKLE_NS = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

QUrl offeredLink(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? url : QUrl();
}

// A version part split into its number (without leading zeros) and the rest.
struct VersionPart {
    QString digits;
    QString suffix;
};

// Only ASCII digits count, because isDigit alone also accepts other scripts' digits. Leading zeros
// are stripped down to one digit, and an empty number becomes "0". Examples: "007rc1" gives "7"
// and "rc1", "beta" gives "0" and "beta", and "" gives "0" and "".
VersionPart splitPart(const QString& part) {
    qsizetype end = 0;
    while (end < part.size() && part.at(end).isDigit() && part.at(end).unicode() < 128)
        ++end;
    QString digits = part.left(end);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    return {digits, part.mid(end)};
}

// Neither side has leading zeros, so the longer digit string is larger. Equal lengths compare
// character by character: "10" against "9" gives 1 by length. Callers use only the sign.
int compareNumbers(const QString& a, const QString& b) {
    // Compared as digit strings, so no length of number overflows.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b);
}

qsizetype leadingNonDigits(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && !text.at(i).isDigit())
        ++i;
    return i;
}

// "b2" against "b10": the same marker compares by its number.
int compareSuffixes(const QString& l, const QString& r) {
    // The two suffixes may share their leading letters and each have more after them. Then the
    // rests compare as versions: "b2" against "b10" becomes "2" against "10", giving -1. Otherwise
    // plain string order decides. The result is never 0, since the caller has already ruled out
    // equal suffixes.
    const qsizetype i = leadingNonDigits(l);
    const qsizetype j = leadingNonDigits(r);
    if (l.left(i) == r.left(j) && i < l.size() && j < r.size())
        return compareVersions(l.mid(i), r.mid(j));
    return QString::compare(l, r) < 0 ? -1 : 1;
}

// Reads the children of one <item> until its end tag. A later version or shortVersionString, from
// an element or another enclosure, replaces an earlier one. Unknown elements are skipped whole, so
// the reader never leaves the item's level.
AppcastItem readItem(QXmlStreamReader& xml) {
    AppcastItem item;
    QString enclosureUrl;
    QString link;
    while (xml.readNextStartElement()) {
        // The namespace URI, not the prefix, tells sparkle:version from a plain element of the
        // same name.
        const bool sparkle = xml.namespaceUri() == SPARKLE_NS;
        const QStringView name = xml.name();
        if (name == QLatin1String("enclosure") && !sparkle) {
            const auto attributes = xml.attributes();
            enclosureUrl = attributes.value(QStringLiteral("url")).toString();
            if (attributes.hasAttribute(SPARKLE_NS, QStringLiteral("version")))
                item.version = attributes.value(SPARKLE_NS, QStringLiteral("version")).toString();
            if (attributes.hasAttribute(SPARKLE_NS, QStringLiteral("shortVersionString")))
                item.displayVersion =
                    attributes.value(SPARKLE_NS, QStringLiteral("shortVersionString")).toString();
            xml.skipCurrentElement();
        } else if (sparkle && name == QLatin1String("version")) {
            item.version = xml.readElementText();
        } else if (sparkle && name == QLatin1String("shortVersionString")) {
            item.displayVersion = xml.readElementText();
        } else if (!sparkle && name == QLatin1String("title")) {
            item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (!sparkle && name == QLatin1String("link")) {
            link = xml.readElementText();
        } else {
            xml.skipCurrentElement();
        }
    }
    // Both versions are trimmed. When the feed gives no short version, the display version falls
    // back to the version.
    item.version = item.version.trimmed();
    item.displayVersion = item.displayVersion.trimmed();
    if (item.displayVersion.isEmpty())
        item.displayVersion = item.version;
    // The item's <link> is preferred over the enclosure's url. Both pass through offeredLink, so
    // the result may still be empty.
    item.link = offeredLink(link);
    if (item.link.isEmpty())
        item.link = offeredLink(enclosureUrl);
    return item;
}

} // namespace

// Only a strictly greater version replaces the current one. Of equal versions such as "1.0" and
// "1.0.0", the earlier in the feed is kept.
std::optional<AppcastItem> Appcast::newestItem() const {
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : items)
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    return newest;
}

// The root must be <rss>. Every <channel> under it is read, and their items are appended in order.
// Items whose version does not start with an ASCII digit are dropped silently.
std::optional<Appcast> parseAppcast(const QByteArray& text, QString* error) {
    auto fail = [error](const QString& reason) -> std::optional<Appcast> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement())
        return fail(xml.hasError() ? xml.errorString() : QStringLiteral("the feed is empty"));
    if (xml.name() != QLatin1String("rss"))
        return fail(QStringLiteral("the feed is not an RSS document"));
    Appcast feed;
    bool sawChannel = false;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("channel")) {
            xml.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("item")) {
                xml.skipCurrentElement();
                continue;
            }
            AppcastItem item = readItem(xml);
            if (isVersionText(item.version))
                feed.items.append(item);
        }
    }
    // Reading on to the end finds errors after the last item too.
    while (!xml.atEnd())
        xml.readNext();
    // A parse error is reported first, then a missing channel, then a feed with no usable items.
    if (xml.hasError())
        return fail(QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    if (!sawChannel)
        return fail(QStringLiteral("the feed has no channel"));
    if (feed.items.isEmpty())
        return fail(QStringLiteral("the feed lists no release with a version"));
    return feed;
}

// The first character must be an ASCII digit. So "1" and "2.0b1" pass, while "v1.2" and "" do not.
bool isVersionText(const QString& text) {
    return !text.isEmpty() && text.at(0).isDigit() && text.at(0).unicode() < 128;
}

// A missing part compares as an empty one, which is "0" with no suffix. Example: "1.0b2" against
// "1.0" has equal first parts. In the second part, "0b2" gives "0"/"b2" and "0" gives "0"/"". The
// numbers tie, the right suffix is empty, so the result is -1.
int compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    const qsizetype parts = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const VersionPart l = splitPart(i < left.size() ? left.at(i) : QString());
        const VersionPart r = splitPart(i < right.size() ? right.at(i) : QString());
        if (const int byNumber = compareNumbers(l.digits, r.digits))
            return byNumber;
        if (l.suffix == r.suffix)
            continue;
        // A suffix marks a pre-release of the plain number.
        if (l.suffix.isEmpty())
            return 1;
        if (r.suffix.isEmpty())
            return -1;
        return compareSuffixes(l.suffix, r.suffix);
    }
    return 0;
}
