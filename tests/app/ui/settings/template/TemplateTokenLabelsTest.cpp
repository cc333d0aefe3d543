/*
 * Checks the titles, spoken labels and icons that stand for output components in the template
 * settings. A table runs each sample component through title(), accessibilityTitle() and
 * symbolName(), a loop over allOutputKeys() covers the names and glyphs that key titles are built
 * from, and the last test fixes the titles of the presets in their order.
 */
#include "app/ui/settings/template/TemplateTokenLabels.h"

#include "app/ui/kit/SymbolIcons.h"
#include "core/output/OutputTemplate.h"

#include <gtest/gtest.h>

#include <QSet>

namespace vantorel::testing {
namespace {

using C = OutputComponent;

TEST(TemplateTokenLabelsTest, TitlesSpokenLabelsAndSymbols) {
    struct Case {
        C component;
        QString title;
        QString spoken;
        QString symbol;
    };
    // The quotes, angle brackets and %1 in the text samples pin that user text goes in verbatim: a
    // title built with chained QString::arg() calls could replace a %1 that the user typed.
    const std::vector<Case> cases{
        {C::text(""), "\u201C\u201D", "Text ", "textformat"},
        {C::text("say \"hi\" <b>"), "\u201Csay \"hi\" <b>\u201D", "Text say \"hi\" <b>", "textformat"},
        {C::text("%1"), "\u201C%1\u201D", "Text %1", "textformat"},
        {C::key(OutputKey::enter), "\u23CE Enter", "Enter key", "keyboard"},
        {C::key(OutputKey::backspace), keyGlyph(OutputKey::backspace) + " Backspace", "Backspace key",
         "keyboard"},
        {C::delay(0), "Delay 0 ms", "Delay 0 ms", "timer"},
        {C::delay(5000), "Delay 5000 ms", "Delay 5000 ms", "timer"},
        {C::barcode(), "Barcode", "Barcode", "barcode"},
        {C::quantity(), "Quantity", "Quantity", "number"},
        {C::symbology(), "Type", "Type", "tag"},
        {C::deviceName(), "Device", "Device", "iphone"},
        {C::listName(), "List", "List", "list.bullet"},
        {C::date(), "Date", "Date", "calendar"},
        {C::time(), "Time", "Time", "clock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(title(c.component), c.title) << c.title.toStdString();
        EXPECT_EQ(accessibilityTitle(c.component), c.spoken) << c.title.toStdString();
        EXPECT_EQ(symbolName(c.component), c.symbol) << c.title.toStdString();
        // Every chip symbol ships with the app, so chips never lose their icon.
        EXPECT_FALSE(SymbolIcons::bundledPath(c.symbol).isEmpty()) << c.symbol.toStdString();
    }
}

TEST(TemplateTokenLabelsTest, EveryKeyHasANameAndTheGlyphThePreviewShows) {
    // Sets drop duplicates, so 14 names and 14 glyphs after the loop mean that no two keys share
    // either one.
    QSet<QString> names;
    QSet<QString> glyphs;
    for (const OutputKey key : allOutputKeys()) {
        names.insert(displayName(key));
        glyphs.insert(keyGlyph(key));
        // size() counts UTF-16 units, so a glyph that needs a surrogate pair would give 2 and
        // fail.
        EXPECT_EQ(keyGlyph(key).size(), 1) << rawValue(key);
        EXPECT_EQ(title(C::key(key)), keyGlyph(key) + " " + displayName(key));
    }
    EXPECT_EQ(names.size(), 14);
    EXPECT_EQ(glyphs.size(), 14);
    EXPECT_EQ(displayName(OutputKey::escape), "Esc");
    EXPECT_EQ(displayName(OutputKey::forwardDelete), "Forward Delete");
}

TEST(TemplateTokenLabelsTest, PresetTitles) {
    QStringList titles;
    for (const OutputTemplatePreset& preset : OutputTemplate::presets()) {
        titles << presetTitle(preset.id);
    }
    EXPECT_EQ(titles, (QStringList{"Barcode, then Enter", "Barcode, then Tab", "Barcode only",
                                   "Barcode, Tab, Quantity, Enter"}));
    // An id without a title of its own comes back unchanged, and an empty id gives an empty title.
    EXPECT_EQ(presetTitle("Barcode-Enter"), "Barcode-Enter");
    EXPECT_EQ(presetTitle(""), "");
}

} // namespace
} // namespace vantorel::testing
