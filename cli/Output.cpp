// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/Text.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Starts as stdout; claimStandardOutput may replace it with a stream on a copy of descriptor 1,
// which every later print then uses.
FILE*& realStdout() {
    static FILE* out = stdout;
    return out;
}

// Each write is flushed, so text on the two streams appears in the order of the calls.
void writeAll(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

} // namespace

namespace CliOutput {

void claimStandardOutput() {
    // Whatever stdio still holds reaches the original descriptor 1.
    fflush(stdout);
    // The copy takes descriptor 3 or above, never 0 to 2, and is closed in programs this one
    // executes.
    const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || devNull < 0) {
        if (saved >= 0)
            close(saved);
        if (devNull >= 0)
            close(devNull);
        return; // keep writing to descriptor 1 as it is
    }
    if (FILE* out = fdopen(saved, "w")) {
        // From here on, stdout and anything that inherits descriptor 1 write into /dev/null, while
        // print() writes to the saved copy.
        dup2(devNull, STDOUT_FILENO);
        realStdout() = out;
    } else {
        close(saved);
    }
    close(devNull);
}

void print(const QString& text) {
    writeAll(realStdout(), text);
}

// Anything but an array goes through toObject(), which gives an empty object for a value that is
// not an object.
void printJson(const QJsonValue& value) {
    QJsonDocument document;
    if (value.isArray())
        document = QJsonDocument(value.toArray());
    else
        document = QJsonDocument(value.toObject());
    print(QString::fromUtf8(document.toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

namespace {
bool errorsAsJson = false;
} // namespace

void setJsonErrors(bool on) {
    errorsAsJson = on;
}

bool jsonErrors() {
    return errorsAsJson;
}

void error(const QString& message) {
    if (errorsAsJson) {
        const QJsonDocument document(QJsonObject{{QStringLiteral("error"), message}});
        writeAll(stderr,
                 QString::fromUtf8(document.toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        return;
    }
    // A message may carry outside text; it is one line, with nothing raw in it.
    writeAll(stderr, QStringLiteral("bramblet-cli: ") + Text::visible(message) + QLatin1Char('\n'));
}

void toStderr(const QString& text) {
    writeAll(stderr, text);
}

int lineWidth() {
    constexpr int notATerminal = 100;
    constexpr int narrowest = 40; // below this, wrapping helps no one
    bool ok = false;
    // A positive COLUMNS wins, raised to at least 40: COLUMNS=20 gives 40; an unset, zero or
    // non-numeric value falls through.
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    if (ok && columns > 0)
        return qMax(columns, narrowest);
    winsize size{};
    // Asks the terminal of the real output, since descriptor 1 may point at /dev/null by now.
    if (ioctl(fileno(realStdout()), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return qMax(int(size.ws_col), narrowest);
    return notATerminal;
}

// For example, "ab cd ef" with indent 2 and width 5: the last space within the room of 5 is at
// index 5, giving "ab cd"; "ef" then fits a room of 3 as "  ef".
QString wrapped(const QString& line, int indent, int width) {
    const QString margin(indent, QLatin1Char(' '));
    QString text;
    QString rest = line;
    QString prefix; // the first line keeps its own leading spaces
    for (;;) {
        const qsizetype room = width - prefix.size();
        if (rest.size() <= room) {
            text += prefix + rest + QLatin1Char('\n');
            return text;
        }
        qsizetype content = 0; // a break must follow some text, not a column's padding
        while (content < rest.size() && rest[content] == QLatin1Char(' '))
            ++content;
        // lastIndexOf searches back from index room, so a space just after a full line still
        // counts as a break.
        qsizetype cut = room > content ? rest.lastIndexOf(QLatin1Char(' '), room) : -1;
        if (cut <= content) // one word longer than the line: it stands whole
            cut = rest.indexOf(QLatin1Char(' '), qMax(room, content));
        if (cut < 0) {
            text += prefix + rest + QLatin1Char('\n');
            return text;
        }
        // Spaces at the break are dropped on both sides.
        qsizetype end = cut;
        while (end > 0 && rest[end - 1] == QLatin1Char(' '))
            --end;
        text += prefix + rest.left(end) + QLatin1Char('\n');
        while (cut < rest.size() && rest[cut] == QLatin1Char(' '))
            ++cut;
        rest = rest.mid(cut);
        prefix = margin;
        // Text ending in spaces leaves nothing after the last break, and no empty line is added.
        if (rest.isEmpty())
            return text;
    }
}

} // namespace CliOutput
