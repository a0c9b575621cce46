// SPDX-License-Identifier: GPL-3.0-or-later

// The German translation covers every text the program shows: each one has a
// finished translation with the same placeholders. The texts are found the
// way a translator's tools would find them: lupdate for the layouts and the
// translate() calls, and a scan for the program's own localized("...") calls,
// which lupdate does not know. The reasons a machine will not start come
// from the core, and must go through the translation too.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "autostart/StartVerdict.h"
#include "ui/DetailNotes.h"

namespace {

// The folders holding the program's own sources and layouts.
const QStringList PROGRAM_FOLDERS{"app",       "autostart", "cli",   "host", "privileged",
                                  "resources", "support",   "tools", "ui",   "vbox"};
// The context localized() translates in (support/AppInfo.cpp).
const QString LOCALIZED_CONTEXT = QStringLiteral("Bramblet");

struct Translation {
    QString text;
    bool finished = false;
};
using Catalogue = QMap<QPair<QString, QString>, Translation>; // (context, source)

QString sourcePath(const QString& relative) {
    return QStringLiteral(BRAMBLET_SOURCE_DIR "/") + relative;
}

Catalogue readTs(const QString& path, QString* error) {
    Catalogue catalogue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + ": " + file.errorString();
        return catalogue;
    }
    QXmlStreamReader xml(&file);
    QString context, source;
    Translation translation;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("message")) {
                source.clear();
                translation = {};
            } else if (xml.name() == QLatin1String("source"))
                source = xml.readElementText();
            else if (xml.name() == QLatin1String("translation")) {
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                translation.text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                translation.finished = type.isEmpty() && !translation.text.isEmpty();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            catalogue.insert({context, source}, translation);
        }
    }
    if (xml.hasError())
        *error = path + ": " + xml.errorString();
    return catalogue;
}

// One C string literal starting at `at` (the opening quote), decoded to
// UTF-8 bytes; `at` ends after the closing quote.
QByteArray readLiteral(const QByteArray& code, qsizetype& at) {
    QByteArray bytes;
    ++at;
    while (at < code.size() && code[at] != '"') {
        char c = code[at++];
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (at >= code.size())
            break;
        c = code[at++];
        switch (c) {
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'r':
            bytes += '\r';
            break;
        case '0':
            bytes += '\0';
            break;
        case 'u':
        case 'U': {
            const int digits = c == 'u' ? 4 : 8;
            const uint point = code.mid(at, digits).toUInt(nullptr, 16);
            at += digits;
            const char32_t unit = point;
            bytes += QString::fromUcs4(&unit, 1).toUtf8();
            break;
        }
        case 'x': {
            qsizetype end = at;
            while (end < code.size() && isxdigit(static_cast<unsigned char>(code[end])))
                ++end;
            bytes += static_cast<char>(code.mid(at, end - at).toUInt(nullptr, 16));
            at = end;
            break;
        }
        default:
            bytes += c; // \" \\ \' \?
        }
    }
    ++at;
    return bytes;
}

void skipSpaceAndComments(const QByteArray& code, qsizetype& at) {
    for (;;) {
        while (at < code.size() && isspace(static_cast<unsigned char>(code[at])))
            ++at;
        if (code.mid(at, 2) == "//") {
            at = code.indexOf('\n', at);
            if (at < 0)
                at = code.size();
        } else if (code.mid(at, 2) == "/*") {
            at = code.indexOf("*/", at);
            at = at < 0 ? code.size() : at + 2;
        } else {
            return;
        }
    }
}

// The texts of localized("...") calls whose argument is string literals
// (joined as the compiler joins them). Other calls pass a text marked with
// QT_TRANSLATE_NOOP where it is written, which lupdate finds.
QSet<QString> localizedTexts(const QByteArray& code) {
    QSet<QString> texts;
    static const QRegularExpression call(QStringLiteral("\\blocalized\\s*\\("));
    const QString asText = QString::fromLatin1(code); // one char per byte: offsets agree
    for (auto match = call.globalMatch(asText); match.hasNext();) {
        qsizetype at = match.next().capturedEnd();
        QByteArray text;
        bool literal = false;
        for (skipSpaceAndComments(code, at); at < code.size() && code[at] == '"';
             skipSpaceAndComments(code, at)) {
            text += readLiteral(code, at);
            literal = true;
        }
        if (literal)
            texts.insert(QString::fromUtf8(text));
    }
    return texts;
}

// The %1, %2, ... a text holds.
QSet<QString> placeholders(const QString& text) {
    static const QRegularExpression marker(QStringLiteral("%L?\\d+"));
    QSet<QString> found;
    for (auto match = marker.globalMatch(text); match.hasNext();)
        found.insert(match.next().captured());
    return found;
}

// Every message the program shows, with the context it is looked up in.
QSet<QPair<QString, QString>> programTexts(QString* error) {
    QSet<QPair<QString, QString>> texts;
    QTemporaryDir work;
    const QString found = work.filePath(QStringLiteral("found.ts"));
    QStringList arguments{QStringLiteral("-silent"), QStringLiteral("-locations"),
                          QStringLiteral("none"), QStringLiteral("-extensions"),
                          QStringLiteral("cpp,h,ui")};
    for (const QString& folder : PROGRAM_FOLDERS)
        arguments << sourcePath(folder);
    arguments << QStringLiteral("-ts") << found;
    QProcess lupdate;
    lupdate.start(QStringLiteral(LUPDATE_PROGRAM), arguments);
    if (!lupdate.waitForFinished(60000) || lupdate.exitStatus() != QProcess::NormalExit ||
        lupdate.exitCode() != 0) {
        *error = "lupdate failed: " + QString::fromLocal8Bit(lupdate.readAllStandardError());
        return texts;
    }
    const Catalogue fromTools = readTs(found, error);
    for (auto it = fromTools.cbegin(); it != fromTools.cend(); ++it)
        texts.insert(it.key());

    for (const QString& folder : PROGRAM_FOLDERS) {
        QDirIterator files(sourcePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QString& text : localizedTexts(file.readAll()))
                texts.insert({LOCALIZED_CONTEXT, text});
        }
    }
    return texts;
}

// Translates nothing; records every text the program looks up.
class RecordingTranslator : public QTranslator {
public:
    mutable QSet<QPair<QString, QString>> asked; // (context, source)

    QString translate(const char* context, const char* source, const char*, int) const override {
        asked.insert({QString::fromUtf8(context), QString::fromUtf8(source)});
        return {};
    }
    bool isEmpty() const override { return false; }
};

} // namespace

// The scan reads literals as the compiler does.
TEST(Translations, ScanReadsLocalizedCallsAsTheCompilerDoes) {
    const QByteArray code = R"(
        localized("Plain");
        localized ( "Joined " // a comment between the parts
                    "over lines" );
        localized("Quote \" and \\ and \u2026 and \xC3\xA9");
        localized("For %1").arg(user);
        ok ? localized("Volume %1").arg(*volume) : localized("No volume");
        localized(note.toUtf8().constData());
        QString localized(const char* englishText);
    )";
    EXPECT_EQ(localizedTexts(code),
              (QSet<QString>{"Plain", "Joined over lines", "For %1", "Volume %1", "No volume",
                             QString::fromUtf8("Quote \" and \\ and \u2026 and \xC3\xA9")}));
}

TEST(Translations, GermanCoversEveryTextTheProgramShows) {
    QString error;
    const QSet<QPair<QString, QString>> texts = programTexts(&error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Both ways of finding texts found some: neither failed quietly.
    using Text = QPair<QString, QString>;
    ASSERT_TRUE(texts.contains(Text(LOCALIZED_CONTEXT, "VMs to be started at boot")));
    ASSERT_TRUE(texts.contains(Text("BrambletWindow", "Install")));

    const Catalogue german =
        readTs(sourcePath(QStringLiteral("resources/translations/bramblet_de.ts")), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    QStringList missing, mismatched;
    for (const auto& [context, source] : texts) {
        const Translation translation = german.value({context, source});
        if (!translation.finished)
            missing << QStringLiteral("<context><name>%1</name> <message><source>%2</source>")
                           .arg(context, source.toHtmlEscaped());
        else if (placeholders(translation.text) != placeholders(source))
            mismatched << context + " | " + source + " -> " + translation.text;
    }
    missing.sort();
    mismatched.sort();
    EXPECT_TRUE(missing.isEmpty())
        << "No finished German translation in resources/translations/bramblet_de.ts for:\n"
        << missing.join('\n').toStdString();
    EXPECT_TRUE(mismatched.isEmpty()) << "Placeholders differ from the English text:\n"
                                      << mismatched.join('\n').toStdString();
}

// The install sheet lists why each machine set to start will not start; every
// reason is looked up in the translation and has its German.
TEST(Translations, GermanCoversEveryReasonAMachineWillNotStart) {
    QString error;
    const Catalogue german =
        readTs(sourcePath(QStringLiteral("resources/translations/bramblet_de.ts")), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    RecordingTranslator recorder; // removes itself when destroyed
    QCoreApplication::installTranslator(&recorder);

    MachineBootFacts onVolume{"alice", "Web", {}, true, QStringLiteral("/Volumes/Data")};
    MachineBootFacts noVolume = onVolume;
    noVolume.volume.reset();
    // VolumeNotListed is the last reason.
    for (int block = static_cast<int>(StartBlock::NotInstalled);
         block <= static_cast<int>(StartBlock::VolumeNotListed); ++block) {
        for (const MachineBootFacts& facts : {onVolume, noVolume}) {
            recorder.asked.clear();
            const QString reason = StartVerdict{static_cast<StartBlock>(block)}.reason(facts);
            ASSERT_FALSE(reason.isEmpty()) << block;
            EXPECT_FALSE(recorder.asked.isEmpty()) << "Not translated: " << reason.toStdString();
            for (const auto& text : std::as_const(recorder.asked))
                EXPECT_TRUE(german.value(text).finished)
                    << "No German for: " << text.second.toStdString();
        }
    }
}

// The machine states the details pane shows go through the translation too.
TEST(Translations, GermanCoversEveryMachineState) {
    QString error;
    const Catalogue german =
        readTs(sourcePath(QStringLiteral("resources/translations/bramblet_de.ts")), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    RecordingTranslator recorder;
    QCoreApplication::installTranslator(&recorder);
    for (const char* state :
         {"poweroff", "saved", "aborted", "aborted-saved", "teleported", "running", "paused",
          "gurumeditation", "starting", "stopping", "saving", "restoring", "teleporting",
          "livesnapshotting", "settingup"}) {
        recorder.asked.clear();
        const QString title = DetailNotes::stateTitle(QString::fromLatin1(state));
        EXPECT_NE(title, QString::fromLatin1(state)) << state << " is shown as VirtualBox's word";
        EXPECT_EQ(recorder.asked.size(), 1) << state;
        for (const auto& text : std::as_const(recorder.asked))
            EXPECT_TRUE(german.value(text).finished)
                << "No German for: " << text.second.toStdString();
    }
}

// The desktop file names and describes the program in German too: every key
// a menu shows has its [de] twin, and nothing else is translated by halves.
TEST(Translations, DesktopFileHasGermanForEveryShownKey) {
    QFile file(sourcePath(QStringLiteral("resources/bramblet.desktop")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, QString> entries;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            entries.insert(line.left(eq), line.mid(eq + 1));
    }
    for (const char* key : {"Name", "GenericName", "Comment", "Keywords"}) {
        const QString english = QString::fromLatin1(key);
        ASSERT_TRUE(entries.contains(english)) << key;
        const QString german = english + QStringLiteral("[de]");
        EXPECT_FALSE(entries.value(german).isEmpty()) << "no " << german.toStdString();
    }
    // A translated comment that still says the English is no translation.
    EXPECT_NE(entries.value("Comment[de]"), entries.value("Comment"));
    EXPECT_NE(entries.value("GenericName[de]"), entries.value("GenericName"));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
