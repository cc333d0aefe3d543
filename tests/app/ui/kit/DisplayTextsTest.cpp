// The words every window shares: results, reasons, symbologies, overview states and devices,
// in English with the app's plural forms.
#include "app/history/LogEntry.h"
#include "app/ui/kit/DeviceTexts.h"
#include "app/ui/kit/LogOutcome.h"
#include "app/ui/kit/OverviewStateTexts.h"
#include "app/ui/kit/SpokenText.h"
#include "app/ui/kit/SymbologyName.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace vantorel {
namespace {

// Stands between the outcome and its reason. Being a QString, it also turns the "Typed" + dot sums
// in the cases into string joins.
const QString dot = QStringLiteral(" · ");

// name becomes the end of the test's name, so it may hold only letters, digits and underscores and
// must be unique.
struct ResultCase {
    const char* name;
    AckResult result;
    std::optional<AckReason> reason;
    std::optional<LogNote> note;
    QString expected;
};

// GoogleTest finds this by argument type in the same namespace and prints the case's name when it
// fails, where it would otherwise dump the bytes of the struct.
void PrintTo(const ResultCase& c, std::ostream* out) {
    *out << c.name;
}

class ResultTextTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultTextTest, ShowsOutcomeThenReason) {
    const ResultCase& c = GetParam();
    EXPECT_EQ(resultText(c.result, c.reason, c.note), c.expected);
}

// Some notes speak for themselves: an interrupted or input method note gives its text without a
// reason and replaces one that is there. ownApp only rewords a reason, so without one it adds
// nothing and no dot is left hanging.
INSTANTIATE_TEST_SUITE_P(
    Entries, ResultTextTest,
    ::testing::Values(
        ResultCase{"duplicateCountsAsTyped", AckResult::duplicate, std::nullopt, std::nullopt, "Typed"},
        ResultCase{"rejectedAloneHasNoSeparator", AckResult::rejected, std::nullopt, std::nullopt,
                   "Rejected"},
        ResultCase{"interruptedNoteSpeaksWithoutReason", AckResult::typed, std::nullopt,
                   LogNote::interrupted(12), "Typed" + dot + "Stopped after 12 characters"},
        ResultCase{"interruptedOutranksReason", AckResult::logged, AckReason::cancelled,
                   LogNote::interrupted(1), "Not typed" + dot + "Stopped after 1 character"},
        ResultCase{"ownAppBlocked", AckResult::logged, AckReason::blockedApp, LogNote::ownApp(),
                   "Not typed" + dot + "Vantorel was in front"},
        ResultCase{"pastedForInputMethodWhateverTheReason", AckResult::logged, AckReason::tooLong,
                   LogNote::pastedForInputMethod(), "Not typed" + dot + "Pasted (input method)"},
        ResultCase{"pastedForInputMethodWithoutReason", AckResult::typed, std::nullopt,
                   LogNote::pastedForInputMethod(), "Typed" + dot + "Pasted (input method)"},
        ResultCase{"otherNoteWithoutReasonSaysNothing", AckResult::rejected, std::nullopt, LogNote::ownApp(),
                   "Rejected"},
        ResultCase{"rejectedWithReason", AckResult::rejected, AckReason::invalidCharacters, std::nullopt,
                   "Rejected" + dot + "Characters not allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReasonCase {
    AckReason reason;
    std::optional<LogNote> note;
    const char* expected;
};

// A notice heard as one: no full stop after a title that ends in its own ("approval….").
TEST(SpokenTextTest, TitleAndMessageReadAsSentences) {
    // The title gets a full stop only when it needs one: a title that ends in its own stop,
    // question mark or ellipsis keeps that. An empty side adds nothing, so no blank is left at
    // either end.
    const struct {
        const char* title;
        const char* message;
        const char* spoken;
    } cases[] = {
        {"Pairing request expired", "Click Regenerate to try again.",
         "Pairing request expired. Click Regenerate to try again."},
        {"Waiting for approval…", "Type the code.", "Waiting for approval… Type the code."},
        {"Allow it?", "Scans will be typed.", "Allow it? Scans will be typed."},
        {"Done.", "", "Done."},
        {"", "Only a message.", "Only a message."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spokenText(QString::fromUtf8(c.title), QString::fromUtf8(c.message)).toStdString(), c.spoken);
    }
}

TEST(ReasonTitleTest, EachReasonAndNoteHasItsText) {
    // The note picks the words for blockedApp, and one that has none for it falls back to "Blocked
    // app". For cancelled, appSwitched changes the text and ownApp does not. An interrupted note
    // has no effect here; resultText is where it replaces the reason.
    const ReasonCase cases[] = {
        {AckReason::paused, std::nullopt, "Paused"},
        {AckReason::outputOff, std::nullopt, "Output turned off"},
        {AckReason::noAccessibility, std::nullopt, "Typing not available"},
        {AckReason::secureInput, std::nullopt, "Password field active"},
        {AckReason::blockedApp, LogNote::notAllowed(), "Not on allowed apps"},
        {AckReason::blockedApp, LogNote::focusElsewhere(), "Focus in another app"},
        {AckReason::blockedApp, LogNote::ownApp(), "Vantorel was in front"},
        {AckReason::blockedApp, LogNote::appSwitched(), "Another app came to the front"},
        {AckReason::blockedApp, LogNote::blockedList(), "Blocked app"},
        {AckReason::blockedApp, LogNote::pastedForInputMethod(), "Blocked app"},
        {AckReason::blockedApp, LogNote::interrupted(3), "Blocked app"},
        {AckReason::blockedApp, std::nullopt, "Blocked app"},
        {AckReason::tooLong, std::nullopt, "Too long"},
        {AckReason::empty, std::nullopt, "Empty code"},
        {AckReason::invalidCharacters, std::nullopt, "Characters not allowed"},
        {AckReason::deviceDisabled, std::nullopt, "iPhone turned off"},
        {AckReason::cancelled, LogNote::appSwitched(), "Batch stopped"},
        {AckReason::cancelled, LogNote::ownApp(), "Cancelled"},
        {AckReason::cancelled, std::nullopt, "Cancelled"},
        {AckReason::receiverError, std::nullopt, "Error"},
    };
    for (const ReasonCase& c : cases) {
        EXPECT_EQ(reasonTitle(c.reason, c.note), QString::fromUtf8(c.expected))
            << "reason " << rawValue(c.reason);
    }
}

// Four results fold into three outcomes, since a duplicate is shown as typed.
TEST(LogOutcomeTest, DuplicateIsTypedAndTitlesAreFixed) {
    EXPECT_EQ(outcome(AckResult::typed), LogOutcome::typed);
    EXPECT_EQ(outcome(AckResult::duplicate), LogOutcome::typed);
    EXPECT_EQ(outcome(AckResult::logged), LogOutcome::notTyped);
    EXPECT_EQ(outcome(AckResult::rejected), LogOutcome::rejected);
    EXPECT_EQ(title(LogOutcome::typed), "Typed");
    EXPECT_EQ(title(LogOutcome::notTyped), "Not typed");
    EXPECT_EQ(title(LogOutcome::rejected), "Rejected");
}

TEST(LogOutcomeTest, ReadsALogEntry) {
    LogEntry record;
    record.result = AckResult::logged;
    record.reason = AckReason::cancelled;
    record.note = LogNote::appSwitched();
    EXPECT_EQ(resultText(record), "Not typed" + dot + "Batch stopped");
    EXPECT_EQ(reasonText(record), QString("Batch stopped"));
    // The note goes with the reason because some notes speak without one. With both gone there is
    // no reason text at all, which is told apart from an empty one.
    record.reason.reset();
    record.note.reset();
    EXPECT_EQ(reasonText(record), std::nullopt);
}

TEST(SymbologyNameTest, NamesStoredTextsLeniently) {
    // Blanks around the stored text and the case of its letters are ignored, but spelling counts:
    // "code-128" with its hyphen is not taken for a known name and reads as Unknown, as an empty
    // text does.
    const std::pair<const char*, const char*> cases[] = {
        {"qr", "QR Code"},
        {" QR\n", "QR Code"},
        {"Qr", "QR Code"},
        {"microQR", "Micro QR"},
        {"datamatrix", "Data Matrix"},
        {"aztec", "Aztec"},
        {"manual", "Manual"},
        {"ean13", "EAN-13"},
        {"upce", "UPC-E"},
        {"interleaved2of5", "Interleaved 2 of 5"},
        {"pdf417", "PDF417"},
        {"gs1DataBar", "GS1 DataBar"},
        {"gs1DataBarExpanded", "GS1 DataBar Expanded"},
        {"unknown", "Unknown"},
        {"code-128", "Unknown"},
        {"", "Unknown"},
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(symbologyName(stored), QString::fromUtf8(expected)) << "stored \"" << stored << '"';
    }
}

TEST(OverviewStateTextsTest, EveryStateHasTitleMessageAndBadge) {
    struct Case {
        OverviewState state;
        const char* title;
        const char* message;
        OverviewBadge badge;
    };
    const Case cases[] = {
        {OverviewState::receiverError,
         "Receiver error",
         "Vantorel couldn't start listening for iPhone connections. It tries again automatically.",
         {"exclamationmark.octagon.fill", Tint::red, false}},
        {OverviewState::accessibilityNeeded,
         "X11 session needed",
         "Typing needs an X11 session with the XTEST extension.",
         {"exclamationmark.triangle.fill", Tint::orange, false}},
        {OverviewState::localNetworkBlocked,
         "Local network blocked",
         "Allow Vantorel through the firewall so your iPhone can find this computer automatically.",
         {"wifi.slash", Tint::red, false}},
        {OverviewState::needsPairing,
         "Pair your iPhone",
         "Scan a pairing code with Vantorel for iPhone to start.",
         {"qrcode.viewfinder", Tint::accent, false}},
        {OverviewState::paused,
         "Paused",
         "New scans wait on your iPhone until you resume. Press Ctrl+Alt+Super+P to resume from anywhere.",
         {"pause.fill", Tint::orange, false}},
        {OverviewState::waiting,
         "Waiting for iPhone",
         "Open Vantorel on your iPhone, on the same Wi-Fi network as this computer.",
         {"iphone.radiowaves.left.and.right", Tint::secondary, true}},
        {OverviewState::ready,
         "Ready",
         "Scans from 3 devices are typed into the app in front.",
         {"checkmark", Tint::accent, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.state)));
        EXPECT_EQ(overviewTitle(c.state), QString::fromUtf8(c.title));
        // Each state is given the count 3, but of these messages only the one for ready shows it.
        EXPECT_EQ(overviewMessage(c.state, 3), QString::fromUtf8(c.message));
        EXPECT_EQ(overviewBadge(c.state), c.badge);
    }
}

// The English plural forms come from the app's own translation, which the test program
// installs as the app does: without it every count reads as a plural.
TEST(CountedTextsTest, OneReadsSingularOthersPlural) {
    // Zero takes the plural form in English, so only a count of 1 reads singular.
    const std::pair<std::int64_t, const char*> ready[] = {
        {0, "Scans from 0 devices are typed into the app in front."},
        {1, "Scans from 1 device are typed into the app in front."},
        {2, "Scans from 2 devices are typed into the app in front."},
    };
    for (const auto& [count, expected] : ready) {
        EXPECT_EQ(overviewMessage(OverviewState::ready, count).toStdString(), expected);
    }
    const std::pair<std::int64_t, const char*> stopped[] = {
        {1, "Typed · Stopped after 1 character"},
        {2, "Typed · Stopped after 2 characters"},
        {0, "Typed · Stopped after 0 characters"},
    };
    for (const auto& [count, expected] : stopped) {
        EXPECT_EQ(resultText(AckResult::typed, std::nullopt, LogNote::interrupted(count)).toStdString(),
                  expected);
    }
}

// A counted text without its forms in the app's translation reads "1 devices", in every locale.
// The translation is the app's own, whatever the locale, so C and POSIX read the forms too.
TEST(CountedTextsTest, EveryCountedTextOfTheAppHasItsEnglishForms) {
    struct Forms {
        QString context;
        QStringList forms;
    };
    // The source text is the key, because the code search below knows a text but not its context.
    // A text used in two contexts keeps the one read last.
    std::map<QString, Forms> translated;
    QFile file(QStringLiteral(VANTOREL_SOURCE_DIR "/app/ui/translations/vantorel_en.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader ts(&file);
    QString context;
    QString source;
    QStringList forms;
    while (!ts.atEnd()) {
        ts.readNext();
        if (ts.isStartElement() && ts.name() == u"name") {
            // A context gives its name before its messages, so the last name read holds for the
            // messages that follow. readElementText also moves past the text to the closing tag.
            context = ts.readElementText();
        } else if (ts.isStartElement() && ts.name() == u"source") {
            source = ts.readElementText();
        } else if (ts.isStartElement() && ts.name() == u"numerusform") {
            forms << ts.readElementText();
        } else if (ts.isEndElement() && ts.name() == u"message") {
            // exchange hands over the collected forms and leaves the list empty for the next
            // message. A message without plural forms is stored with none and fails the size check
            // further down.
            translated[source] = Forms{context, std::exchange(forms, {})};
        }
    }
    // A syntax error also ends the loop, with only part of the texts read, so it has to be ruled
    // out first.
    ASSERT_FALSE(ts.hasError()) << ts.errorString().toStdString();

    // Matches a whole string literal with %n in it and captures what is between the quotes. A
    // backslash is taken together with the character after it, so an escaped quote does not end
    // the literal.
    const QRegularExpression counted(QStringLiteral(R"re("((?:[^"\\]|\\.)*%n(?:[^"\\]|\\.)*)")re"));
    int found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VANTOREL_SOURCE_DIR "/app")) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") {
            continue;
        }
        QFile code(QString::fromStdString(entry.path().string()));
        ASSERT_TRUE(code.open(QIODevice::ReadOnly));
        // Each line is searched on its own, so the text has to stand in one literal on one line to
        // match the translation's source.
        for (const QString& line : QString::fromUtf8(code.readAll()).split(QLatin1Char('\n'))) {
            // Comment lines may quote a counted text that is not shown to anyone.
            if (line.trimmed().startsWith(QLatin1String("//"))) {
                continue;
            }
            for (const QRegularExpressionMatch& match : counted.globalMatch(line)) {
                ++found;
                EXPECT_TRUE(translated.contains(match.captured(1)))
                    << entry.path().filename() << ": \"" << match.captured(1).toStdString()
                    << "\" has no English forms; the update_translations target adds them";
            }
        }
    }
    // Had the pattern matched nothing, the loop would have passed without one check.
    EXPECT_GT(found, 0);

    for (const auto& [text, entry] : translated) {
        SCOPED_TRACE(text.toStdString());
        // English has two forms, singular then plural. The test stops here if one is missing, as
        // the loop below reads both by index.
        ASSERT_EQ(entry.forms.size(), 2);
        const QByteArray key = text.toUtf8();
        const QByteArray where = entry.context.toUtf8();
        for (int count : {1, 2}) {
            // Count 1 must pick the first form and 2 the second. translate puts the number in for
            // %n, so the expected text does the same, on a copy because entry is const. The result
            // comes from the translation installed in the program, so this also shows that it
            // agrees with the file.
            EXPECT_EQ(QCoreApplication::translate(where.constData(), key.constData(), nullptr, count),
                      QString(entry.forms[count - 1]).replace(QLatin1String("%n"), QString::number(count)));
        }
    }
}

TEST(DeviceTextsTest, GroupsInFoursByCharacter) {
    // The space goes between groups and not after the last, so abcd stays as it is and abcdef
    // becomes abcd ef. A group counts what a reader sees as one character, however many code
    // points it has.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"abcd", "abcd"},
        {"abcdef", "abcd ef"},
        {"0123456789abcdef", "0123 4567 89ab cdef"},
        // "é" as e + combining accent, and a flag: one character each.
        {"e\u0301bcd\U0001F1E9\U0001F1EA", "e\u0301bcd \U0001F1E9\U0001F1EA"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(groupedInFours(text), QString::fromUtf8(expected)) << text;
    }
}

TEST(DeviceTextsTest, VersionSummaryNamesWhatIsPresent) {
    struct Case {
        std::optional<std::string> platform;
        std::optional<std::string> appVersion;
        std::optional<QString> expected;
    };
    // An empty text counts as absent, so no lone dot appears. When neither part is there, the
    // result is no value and not an empty string.
    const Case cases[] = {
        {"iOS 18.2", "1.4", QString("iOS 18.2 · Vantorel 1.4")},
        {std::nullopt, "1.4", QString("Vantorel 1.4")},
        {"", "1.4", QString("Vantorel 1.4")},
        {"iOS 18.2", std::nullopt, QString("iOS 18.2")},
        {"iOS 18.2", "", QString("iOS 18.2")},
        {"", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        // A placeholder in a phone's text is text, not a slot for the next value.
        {"%2", "%1", QString("%2 · Vantorel %1")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(versionSummary(c.platform, c.appVersion), c.expected);
    }
}

TEST(DeviceTextsTest, DeviceLabelKeepsSameNamedPhonesApart) {
    // The first four characters of the second argument tell two phones of one name apart, here
    // 3f9a. A shorter one is used whole, and %2 in a name stays plain text.
    EXPECT_EQ(deviceLabel("Anna's iPhone", "3f9ab04411cd2e77"), "Anna's iPhone · 3f9a");
    EXPECT_EQ(deviceLabel("%2", "ab"), "%2 · ab");
}

} // namespace
} // namespace vantorel
