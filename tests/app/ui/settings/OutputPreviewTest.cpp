/*
 * Checks the preview of what a scan would produce, from the settings to the sentence on screen.
 * OutputPreview::make renders a sample code through the template and keeps an output, an error or
 * the off state in kind, which summary turns into a sentence. fillOutputPreviewDocument writes
 * that sentence into a text document with the output set apart by its font, and OutputPreviewText
 * shows it in a widget. Moment and time zone are passed in, so results don't depend on the
 * machine's clock.
 */
#include "app/ui/settings/OutputPreview.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

constexpr double march14 = 1'773'480'413.0; // 2026-03-14 09:26:53 UTC

// All other fields keep their defaults, so a test states only the mode and the components it
// depends on.
AppSettings settingsWith(OutputMode mode, std::vector<OutputComponent> components) {
    AppSettings settings;
    settings.outputMode = mode;
    settings.outputTemplate.components = std::move(components);
    return settings;
}

// Passing nullopt for the template makes the preview use the one stored in the settings. The zero
// offset keeps dates the same on a machine in any time zone.
OutputPreview previewOf(OutputMode mode, std::vector<OutputComponent> components, double date = march14) {
    return OutputPreview::make(settingsWith(mode, std::move(components)), std::nullopt, date,
                               TimeZone::fixedOffset(0));
}

TEST(OutputPreviewTest, TheSampleCodeIsTypedOrPasted) {
    const OutputPreview typed = previewOf(OutputMode::type, {OutputComponent::barcode()});
    EXPECT_EQ(typed.kind, OutputPreview::Kind(OutputPreview::Output{"2012345678903"}));
    EXPECT_EQ(typed.summary(), QStringLiteral("Types 2012345678903 into the app in front"));

    const OutputPreview pasted = previewOf(OutputMode::paste, {OutputComponent::barcode()});
    EXPECT_EQ(pasted.summary(), QStringLiteral("Pastes 2012345678903 into the app in front"));
}

TEST(OutputPreviewTest, OffNeverRendersEvenABrokenTemplate) {
    // The component list is empty, yet the result is Off and not an error: the mode is decided
    // before the template matters.
    const OutputPreview preview = previewOf(OutputMode::off, {});
    EXPECT_EQ(preview.kind, OutputPreview::Kind(OutputPreview::Off{}));
    EXPECT_EQ(preview.summary(), QStringLiteral("Typing is off — new scans wait on your iPhone"));
}

TEST(OutputPreviewTest, RenderFailuresBecomeSentences) {
    struct Case {
        const char* name;
        std::vector<OutputComponent> components;
        // Left empty when a case needs no further change. An empty std::function must not be
        // called, hence the check in the loop.
        std::function<void(AppSettings&)> tweak;
        OutputRenderError expected;
        const char* sentence;
    };
    // The sample 2012345678903 has 13 digits. With a limit of 5 the error carries 13, the length
    // of the code and not the limit, and the sentence mentions neither number.
    const std::vector<Case> cases{
        {"non-ASCII text",
         {OutputComponent::barcode(), OutputComponent::text("é")},
         {},
         OutputRenderError::invalidCharacters(),
         "The template has characters other than printable ASCII"},
        {"code longer than the limit",
         {OutputComponent::barcode()},
         [](AppSettings& s) { s.maxCodeLength = 5; },
         OutputRenderError::barcodeTooLong(13),
         "The output would be too long"},
    };
    for (const Case& c : cases) {
        AppSettings settings = settingsWith(OutputMode::type, c.components);
        if (c.tweak) {
            c.tweak(settings);
        }
        const OutputPreview preview =
            OutputPreview::make(settings, std::nullopt, march14, TimeZone::fixedOffset(0));
        EXPECT_EQ(preview.kind, OutputPreview::Kind(c.expected)) << c.name;
        EXPECT_EQ(preview.summary(), QString::fromUtf8(c.sentence)) << c.name;
    }
    // The sample code is never empty, so these two come only from the renderer's own checks.
    OutputPreview made;
    // Set by hand, without make, so summary is tested for errors that the sample code can't cause.
    made.mode = OutputMode::type;
    made.kind = OutputRenderError::outputTooLong();
    EXPECT_EQ(made.summary(), QStringLiteral("The output would be too long"));
    made.kind = OutputRenderError::emptyBarcode();
    EXPECT_EQ(made.summary(), QStringLiteral("The template produces nothing"));
}

TEST(OutputPreviewTest, TheMomentMattersOnlyToDatesAndTimes) {
    // Adds 3,456,000 seconds, exactly 40 days: 2026-04-23 at the same time of day. The date
    // differs, while a template with only the code has to give equal previews.
    const double later = march14 + 86'400 * 40;
    EXPECT_EQ(previewOf(OutputMode::type, {OutputComponent::barcode()}, march14),
              previewOf(OutputMode::type, {OutputComponent::barcode()}, later));
    EXPECT_NE(previewOf(OutputMode::type, {OutputComponent::date()}, march14),
              previewOf(OutputMode::type, {OutputComponent::date()}, later));
}

TEST(OutputPreviewTest, AGivenTemplateReplacesTheStoredOne) {
    // The stored template is empty, so the "1" below can only come from the template passed to
    // make.
    const AppSettings settings = settingsWith(OutputMode::type, {});
    const OutputPreview preview = OutputPreview::make(settings, OutputTemplate{{OutputComponent::quantity()}},
                                                      march14, TimeZone::fixedOffset(0));
    EXPECT_EQ(preview.kind, OutputPreview::Kind(OutputPreview::Output{"1"}));
}

// Each run of the document's one block as (text, fixed pitch at medium weight).
std::vector<std::pair<QString, bool>> runs(const QTextDocument& document) {
    std::vector<std::pair<QString, bool>> result;
    // The first begin gives the document's first block, the second the block's fragments. A
    // fragment is a stretch of text with one character format, so a change of font starts a new
    // run.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QFont font = fragment.charFormat().font();
        // Both properties have to hold, so a run with only one of them counts as ordinary text.
        result.emplace_back(fragment.text(), font.fixedPitch() && font.weight() == QFont::Medium);
    }
    return result;
}

TEST(OutputPreviewTest, OnlyTheOutputIsMonospacedAndMarkupStaysText) {
    QTextDocument document;
    fillOutputPreviewDocument(
        document,
        previewOf(OutputMode::type, {OutputComponent::text("<b>x</b>"), OutputComponent::barcode()}),
        TextStyle::body);
    // The template's text and the code share one format and therefore form a single run. The tags
    // are still there as characters, which shows they were not parsed as HTML.
    const std::vector<std::pair<QString, bool>> expected{{QStringLiteral("Types "), false},
                                                         {QStringLiteral("<b>x</b>2012345678903"), true},
                                                         {QStringLiteral(" into the app in front"), false}};
    EXPECT_EQ(runs(document), expected);

    // Fills the same document again. Only the new sentence may remain, so filling has to replace
    // the old content and not append to it.
    fillOutputPreviewDocument(document, previewOf(OutputMode::off, {}), TextStyle::body);
    EXPECT_EQ(runs(document), (std::vector<std::pair<QString, bool>>{
                                  {QStringLiteral("Typing is off — new scans wait on your iPhone"), false}}));
}

TEST(OutputPreviewTest, TheTextFollowsANewPreviewAndLeavesAnEqualOneAlone) {
    OutputPreviewText text(previewOf(OutputMode::type, {OutputComponent::barcode()}));
    // The revision of a QTextDocument grows with each edit. An unchanged number after setPreview
    // shows that an equal preview didn't rewrite the text.
    const int revision = text.document()->revision();
    const int oneLine = text.heightForWidth(240);
    text.setPreview(previewOf(OutputMode::type, {OutputComponent::barcode()}));
    EXPECT_EQ(text.document()->revision(), revision);

    // A longer output wraps to more lines at the same width.
    std::string words;
    // Gives 30 times 5, or 150 characters, with spaces where the lines can break.
    for (int i = 0; i < 30; ++i) {
        words += "word ";
    }
    text.setPreview(previewOf(OutputMode::type, {OutputComponent::text(words)}));
    EXPECT_TRUE(text.document()->toPlainText().contains(QString::fromStdString(words)));
    EXPECT_GT(text.heightForWidth(240), oneLine);
}

} // namespace
} // namespace vantorel
