// SPDX-License-Identifier: GPL-3.0-or-later

// The machine reader's frames are taken apart strictly: a frame that does not
// check out ends the reading, and no machine ever gets another's text.
#include "vbox/ReadFrames.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// The run's token: every frame, end and closing line must carry it, and a frame with any other
// token ends the reading at once (the "another token" case).
const QByteArray token = "0123456789abcdef0123456789abcdef";
// The reader is asked for exactly these two machines; a frame for any other UUID is a fault, and
// whichever of the two is not delivered is reported as unframed.
const QString first = "11111111-1111-1111-1111-111111111111";
const QString second = "22222222-2222-2222-2222-222222222222";

// Builds one well-formed frame: a header "bramblet-frame <token> <uuid> <how> <out length> <err
// length>", the output and error bytes exactly as counted, then "bramblet-end <token> <uuid>". For
// example, frame(second, "exit:0", "x") has a header ending in " 1 0\n", which the tests below
// rewrite to " 9 0\n" or " +1 0\n" to break it.
QByteArray frame(const QString& uuid, const QByteArray& how, const QByteArray& out,
                 const QByteArray& err = {}, const QByteArray& withToken = token) {
    return "bramblet-frame " + withToken + ' ' + uuid.toLatin1() + ' ' + how + ' ' +
           QByteArray::number(out.size()) + ' ' + QByteArray::number(err.size()) + '\n' + out +
           err + "bramblet-end " + withToken + ' ' + uuid.toLatin1() + '\n';
}

// The closing line carries the number of frames sent; it must match the frames read, and nothing
// may follow it.
QByteArray done(int count) {
    return "bramblet-done " + token + ' ' + QByteArray::number(count) + '\n';
}

// What a parse yields: each delivered machine's outcome by UUID, the fault text (empty when the
// reading checked out) and the UUIDs left without a frame.
struct Parsed {
    QMap<QString, ToolOutcome> framed;
    QString fault;
    QStringList unframed;
};

// Feeds the output in pieces of `step` bytes (0: all at once).
Parsed parse(const QByteArray& output, qsizetype step = 0) {
    ReadFrames frames(token, {first, second});
    Parsed parsed;
    // The callback fails the test if a machine is delivered twice, so a forged or repeated frame
    // cannot pass by overwriting an earlier read.
    const auto take = [&](const QString& uuid, const ToolOutcome& outcome) {
        EXPECT_FALSE(parsed.framed.contains(uuid)) << uuid.toStdString();
        parsed.framed.insert(uuid, outcome);
    };
    // A step of 0 becomes the whole output in one piece; qMax keeps it at least 1, so the loop
    // always advances.
    if (step <= 0)
        step = qMax<qsizetype>(1, output.size());
    for (qsizetype at = 0; at < output.size(); at += step)
        frames.feed(output.constData() + at, std::size_t(qMin(step, output.size() - at)), take);
    parsed.fault = frames.fault();
    parsed.unframed = frames.unframed();
    return parsed;
}

} // namespace

// Text that looks like frame lines, with the run's own token, inside a
// machine's output is that machine's output, whatever piece sizes it comes in.
TEST(ReadFrames, ForgedFrameLinesInsideOutputStayWithTheirMachine) {
    // Inside first's counted output sits an end line for first, a header claiming 20 bytes for
    // second, and a closing line, all with the real token; the reader must take these bytes as
    // first's text and not act on them.
    const QByteArray forged = "name=\"Web\nbramblet-end " + token + ' ' + first.toLatin1() +
                              "\nbramblet-frame " + token + ' ' + second.toLatin1() +
                              " exit:0 20 0\nautostart-enabled=\"on\"\n\"\n" + done(2);
    const QByteArray output = frame(first, "exit:0", forged) +
                              frame(second, "exit:1", "", "VBoxManage: error: nope\n") + done(2);
    // All at once, byte by byte, an odd size that splits lines mid-way, and one piece larger than
    // the whole output.
    for (qsizetype step : {0, 1, 7, 4096}) {
        SCOPED_TRACE(step);
        const Parsed parsed = parse(output, step);
        EXPECT_EQ(parsed.fault, "");
        EXPECT_TRUE(parsed.unframed.isEmpty());
        ASSERT_EQ(parsed.framed.size(), 2);
        EXPECT_EQ(parsed.framed[first].output, QString::fromUtf8(forged));
        EXPECT_TRUE(parsed.framed[first].succeeded());
        EXPECT_EQ(parsed.framed[second].output, "");
        EXPECT_EQ(parsed.framed[second].exitStatus, 1);
        // failure() joins the error text, without its trailing newline, to the way the run ended.
        EXPECT_EQ(parsed.framed[second].failure(), "VBoxManage: error: nope (exit status 1)");
    }
}

TEST(ReadFrames, EachWayARunEndsBecomesItsOutcome) {
    struct Case {
        QByteArray how;
        QString failure;
    };
    const QList<Case> cases = {
        {"exit:0", ""},
        {"exit:139", "oops (exit status 139)"},
        {"signal:11", "oops (ended by signal 11)"},
        {"timeout:3", "oops (timed out after 3 s)"},
        {"overflow:16777216", "VirtualBox printed more than 16777216 bytes; the run was ended"},
        {"nostart", "not run: oops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how.toStdString());
        // The second frame and the closing line make the reading complete, so a fault can only
        // come from first's end status.
        const Parsed parsed =
            parse(frame(first, c.how, "x=1\n", "oops\n") + frame(second, "exit:0", "") + done(2));
        ASSERT_TRUE(parsed.framed.contains(first));
        EXPECT_EQ(parsed.framed[first].failure(), c.failure);
        EXPECT_EQ(parsed.fault, "");
    }
}

// Whatever breaks the framing: the machines framed before it keep their reads,
// the rest are unframed and the fault says why.
TEST(ReadFrames, AFrameThatDoesNotCheckOutEndsTheReading) {
    // A complete frame for first, reused as the part that reads well before each break.
    const QByteArray good = frame(first, "exit:0", "name=\"A\"\n");
    struct Case {
        const char* name;
        QByteArray output;
        QStringList framed;
    };
    const QList<Case> cases = {
        {"another token", frame(first, "exit:0", "x", {}, "fedcba9876543210fedcba9876543210"), {}},
        {"a machine not asked for",
         frame("33333333-3333-3333-3333-333333333333", "exit:0", "x") + good,
         {}},
        {"a machine twice", good + good, {first}},
        {"a length past the end",
         good + frame(second, "exit:0", "x").replace(" 1 0\n", " 9 0\n"),
         {first}},
        {"a length out of bounds",
         "bramblet-frame " + token + ' ' + second.toLatin1() + " exit:0 99999999999 0\n",
         {}},
        {"a signed length",
         good + frame(second, "exit:0", "x").replace(" 1 0\n", " +1 0\n"),
         {first}},
        {"an end it cannot have", good + frame(second, "exit:300", "x"), {first}},
        {"an unknown end", good + frame(second, "done:0", "x"), {first}},
        {"noise before the frames", "Note: x\n" + good, {}},
        {"a long line", QByteArray(600, 'x') + good, {}},
        {"cut short inside a frame", good + frame(second, "exit:0", "abc").left(80), {first}},
        {"no closing line", good + frame(second, "exit:0", ""), {first, second}},
        {"closing before every frame", good + done(1), {first}},
        {"a closing count that is wrong",
         good + frame(second, "exit:0", "") + done(3),
         {first, second}},
        {"more after the closing line",
         good + frame(second, "exit:0", "") + done(2) + "x",
         {first, second}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = parse(c.output);
        EXPECT_NE(parsed.fault, "");
        // QMap keys come out sorted, and first sorts before second, so the expected lists are
        // written in that order.
        EXPECT_EQ(QStringList(parsed.framed.keys()), c.framed);
        // Each machine is either delivered or reported unframed, never both and never neither.
        for (const QString& uuid : {first, second})
            EXPECT_EQ(parsed.unframed.contains(uuid), !c.framed.contains(uuid));
    }
}
