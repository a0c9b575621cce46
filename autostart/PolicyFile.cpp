// SPDX-License-Identifier: GPL-3.0-or-later
#include "autostart/PolicyFile.h"

#include "support/Text.h"

#include <QList>
#include <QSet>
#include <QStringDecoder>

namespace {

// Every serialized file begins with these lines, which parse skips like any other '#' line.
const QByteArray HEADER = QByteArrayLiteral(
    "# Bramblet's autostart policy for every account of this host; see bramblet-policy(5).\n"
    "# Change it with 'bramblet-cli policy' or edit it as root.\n");

// Only ASCII letters, digits, '_', '.' and '-' count as plain.
bool plainNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '.' || u == '-';
}

bool plainName(const QString& name) {
    // An empty name is not plain, so serialize writes it quoted as [user ""], and parse reads that
    // back as the empty name.
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (!plainNameChar(c))
            return false;
    return true;
}

// A character a reader of the file would not see as itself.
bool hidden(char32_t c) {
    // True for the C0 controls (newline and tab among them), DEL and the C1 controls, invisible
    // format characters, and the Unicode line and paragraph separators.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || QChar::category(c) == QChar::Other_Format ||
           QChar::category(c) == QChar::Separator_Line ||
           QChar::category(c) == QChar::Separator_Paragraph;
}

// A comment's text on one line, what a reader could not see written as \u{HEX}.
QString commentText(const QString& text) {
    QString out;
    for (const char32_t c : text.toUcs4())
        out += hidden(c) ? QStringLiteral("\\u{%1}").arg(uint(c), 0, 16) : QString::fromUcs4(&c, 1);
    return out;
}

std::optional<QString> quotedName(const QString& name) {
    // A name that toUcs4 cannot turn into whole characters gives nullopt, and serialize reports
    // it.
    if (!name.isValidUtf16())
        return std::nullopt; // a lone surrogate: no Unicode text
    QString out = QStringLiteral("\"");
    for (const char32_t c : name.toUcs4()) {
        if (c == '\\' || c == '"')
            out += QLatin1Char('\\') + QChar(c);
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (hidden(c))
            out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out + QLatin1Char('"');
}

// The name in a quoted section header, from after the opening quote to the
// closing one, which must end the header.
std::optional<QString> unquotedName(const QString& text, QString* error) {
    // text is what follows the opening quote of a header with its ']' cut off and spaces trimmed,
    // so a valid name ends with exactly one unescaped quote.
    QString name;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"'))
            break;
        if (c != QLatin1Char('\\')) {
            name += c;
            continue;
        }
        // A backslash as the last character ends the loop with i at the end of text, which the
        // final check refuses.
        if (++i >= text.size())
            break;
        const QChar e = text[i];
        if (e == QLatin1Char('\\') || e == QLatin1Char('"')) {
            name += e;
        } else if (e == QLatin1Char('n')) {
            name += QLatin1Char('\n');
        } else if (e == QLatin1Char('t')) {
            name += QLatin1Char('\t');
        } else if (e == QLatin1Char('r')) {
            name += QLatin1Char('\r');
        } else if (e == QLatin1Char('u') && i + 1 < text.size() && text[i + 1] == '{') {
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 2);
            const QString hex = close < 0 ? QString() : text.mid(i + 2, close - i - 2);
            bool ok = false;
            const uint code = hex.toUInt(&ok, 16);
            if (!ok || hex.isEmpty() || hex.size() > 6 || code > 0x10FFFF ||
                (code >= 0xD800 && code <= 0xDFFF)) {
                *error = QStringLiteral("\\u{...} needs the hex code of a Unicode character");
                return std::nullopt;
            }
            const char32_t c32 = code;
            name += QString::fromUcs4(&c32, 1);
            // i now points at the '}', and the loop's ++i moves past it.
            i = close;
        } else {
            *error = QStringLiteral("unknown escape \\%1 in a user name (known: \\\\ \\\" \\n "
                                    "\\t \\r \\u{HEX})")
                         .arg(e);
            return std::nullopt;
        }
    }
    // Refused when no closing quote was found or when text goes on after it: bob" passes, bob"x
    // does not.
    if (i >= text.size() || i + 1 != text.size()) {
        *error = QStringLiteral("a quoted user name must end with '\"' and then ']'");
        return std::nullopt;
    }
    return name;
}

// "[user NAME]" or "[user "NAME"]": the name; an error for any other header.
std::optional<QString> sectionUser(const QString& line, QString* error) {
    if (!line.endsWith(QLatin1Char(']')) || !line.startsWith(QLatin1String("[user "))) {
        *error = QStringLiteral("a section is '[user NAME]', not '%1'").arg(line);
        return std::nullopt;
    }
    // "[user " has six characters; mid drops them and the final ']', and trimmed drops the spaces,
    // so "[user  alice ]" gives "alice", while "[user ]" gives an empty name, which is not plain
    // and is refused.
    const QString inner = line.mid(6, line.size() - 7).trimmed();
    if (inner.startsWith(QLatin1Char('"')))
        return unquotedName(inner.mid(1), error);
    // Unquoted names must be plain, and serialize quotes exactly the names that are not, so each
    // name it writes reads back the same.
    if (!plainName(inner)) {
        *error = QStringLiteral("the user name '%1' must be written in double quotes").arg(inner);
        return std::nullopt;
    }
    return inner;
}

std::optional<bool> boolValue(const QString& value, const QString& yes, const QString& no) {
    // The match is exact and case-sensitive, so "True" or "Allow" gives nullopt.
    if (value == yes)
        return true;
    if (value == no)
        return false;
    return std::nullopt;
}

} // namespace

namespace PolicyFile {

std::optional<QByteArray> serialize(const Policy& policy, QString* error) {
    QByteArray out = HEADER;
    // default_policy is always written, since parse refuses a file without it.
    out += policy.defaultPolicy ? "default_policy = allow\n" : "default_policy = deny\n";
    for (auto it = policy.users.cbegin(); it != policy.users.cend(); ++it) {
        const user_attrib& entry = it.value();
        // A user with neither allow nor startup_delay is left out, just as parse drops a section
        // with nothing set.
        if (entry.isEmpty())
            continue;
        QByteArray note;
        if (const QString text = policy.notes.value(it.key()); !text.isEmpty())
            note = "# " + commentText(text).toUtf8() + '\n';
        QString header = it.key();
        if (!plainName(header)) {
            const auto quoted = quotedName(header);
            if (!quoted) {
                if (error)
                    *error = QStringLiteral("the user name '%1' is no valid Unicode text and "
                                            "cannot be written")
                                 .arg(Text::visible(it.key()));
                // On a name that cannot be written nothing is returned, not even part of the file;
                // error may be null.
                return std::nullopt;
            }
            header = *quoted;
        }
        out += "\n[user " + header.toUtf8() + "]\n" + note;
        if (entry.allowed)
            out += *entry.allowed ? "allow = true\n" : "allow = false\n";
        if (entry.startup_delay)
            out += "startup_delay = " + QByteArray::number(*entry.startup_delay) + '\n';
    }
    return out;
}

std::optional<Policy> parse(const QByteArray& text, QString* error) {
    Policy policy;
    bool sawDefault = false;
    std::optional<QString> user; // the section being read
    QSet<QString> keysHere;
    int number = 0;
    const auto fail = [&](const QString& why) -> std::optional<Policy> {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(number).arg(why);
        return std::nullopt;
    };
    QList<QByteArray> lines = text.split('\n');
    if (text.endsWith('\n'))
        lines.removeLast();
    for (QByteArray raw : std::as_const(lines)) {
        ++number;
        // Accepts files with CRLF line ends.
        if (raw.endsWith('\r'))
            raw.chop(1);
        // A new stateless decoder for each line keeps an error from one line out of the next, so
        // hasError speaks only of this line.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = QString(decode(raw)).trimmed();
        if (decode.hasError())
            return fail(QStringLiteral("not UTF-8 text"));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            QString why;
            const auto name = sectionUser(line, &why);
            if (!name)
                return fail(why);
            // A second section for a name is refused even if the first was empty, because each
            // section's entry is inserted as soon as its header is read; the message quotes the
            // name as written.
            if (policy.users.contains(*name))
                return fail(
                    QStringLiteral("user %1 has a section already").arg(line.mid(6).chopped(1)));
            user = *name;
            policy.users.insert(*name, {});
            keysHere.clear();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // indexOf gives -1 when there is no '=', and 0 when the line starts with '=' and so has an
        // empty key.
        if (equals <= 0)
            return fail(QStringLiteral("expected 'key = value', a '[user NAME]' section or a "
                                       "'#' comment"));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // The lines before the first section may only set default_policy.
        if (!user) {
            if (key != QLatin1String("default_policy"))
                return fail(QStringLiteral("unknown setting '%1' (before the first user "
                                           "section only default_policy is known)")
                                .arg(key));
            if (sawDefault)
                return fail(QStringLiteral("default_policy is set twice"));
            const auto allow = boolValue(value, QStringLiteral("allow"), QStringLiteral("deny"));
            if (!allow)
                return fail(QStringLiteral("default_policy is allow or deny, not '%1'").arg(value));
            policy.defaultPolicy = *allow;
            sawDefault = true;
            continue;
        }
        if (keysHere.contains(key))
            return fail(QStringLiteral("%1 is set twice for this user").arg(key));
        keysHere.insert(key);
        // operator[] finds the entry inserted when the section header was read.
        user_attrib& entry = policy.users[*user];
        if (key == QLatin1String("allow")) {
            const auto allow = boolValue(value, QStringLiteral("true"), QStringLiteral("false"));
            if (!allow)
                return fail(QStringLiteral("allow is true or false, not '%1'").arg(value));
            entry.allowed = *allow;
        } else if (key == QLatin1String("startup_delay")) {
            // At most four digits, so toInt cannot overflow; an empty value passes the digit loop
            // but is turned into -1: "0090" gives 90, while "12345", "-5" and "+5" are refused.
            bool ok = value.size() <= 4;
            for (const QChar c : value)
                ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            const int seconds = ok && !value.isEmpty() ? value.toInt() : -1;
            if (seconds < 0 || seconds > AutostartConfig::maxStartupDelay)
                return fail(QStringLiteral("startup_delay is a whole number of seconds from 0 "
                                           "to %1, not '%2'")
                                .arg(AutostartConfig::maxStartupDelay)
                                .arg(value));
            entry.startup_delay = seconds;
        } else {
            return fail(QStringLiteral("unknown setting '%1' (a user section knows allow and "
                                       "startup_delay)")
                            .arg(key));
        }
    }
    // A file without default_policy is refused even when every section is valid, and so is an
    // empty file.
    if (!sawDefault) {
        number = 0;
        if (error)
            *error = QStringLiteral("no 'default_policy = allow' or 'deny' line");
        return std::nullopt;
    }
    // A section with nothing set says nothing: as if the user were never named.
    policy.users.removeIf([](const std::pair<const QString&, user_attrib&>& entry) {
        return entry.second.isEmpty();
    });
    return policy;
}

bool isEarlierForm(const QByteArray& text) {
    // Looks at every trimmed line, apart from parse, for a "[General]" section or a user_settings
    // key with or without a space before '=', so it also works on text that parse refuses.
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line == "[General]" || line.startsWith("user_settings=") ||
            line.startsWith("user_settings ="))
            return true;
    }
    return false;
}

} // namespace PolicyFile
