/*
 * Drives the template chip and its editor through mouse clicks, key presses and the accessibility
 * interface. A chip takes a remove callback as its fourth argument and becomes editable by getting
 * an edit callback as its fifth; the chip tests count which of the two runs, and check colours and
 * sizes. The editor tests open a component in the text form or the delay form and collect what the
 * save callback receives.
 */
#include "app/ui/settings/template/TokenChip.h"

#include "app/ui/kit/AppAssets.h"
#include "app/ui/settings/template/ComponentEditor.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace vantorel::testing {
namespace {

using C = OutputComponent;

TEST(TokenChipTest, TheBarcodeStandsOutAndKeysShowTheirGlyphOnly) {
    const QPalette palette = QApplication::palette();
    TokenChip barcode(C::barcode(), false, false, {});
    EXPECT_EQ(barcode.fillColour(), palette.color(QPalette::Highlight));
    EXPECT_EQ(barcode.titleColour(), AppAssets::accentForeground(palette));
    EXPECT_EQ(barcode.symbol(), "barcode");
    // The second constructor argument decides whether the remove button is offered. isHidden()
    // reads the widget's own hide flag, so it tells the two cases apart although neither chip is
    // shown; isVisible() would be false for both.
    EXPECT_TRUE(barcode.removeButton()->isHidden());

    TokenChip tab(C::key(OutputKey::tab), true, false, {});
    // Chips other than the barcode get the highlight colour at 12% of its opacity, so an opaque
    // highlight gives an alpha near 0.12. The tolerance absorbs the rounding of the stored alpha.
    EXPECT_NEAR(tab.fillColour().alphaF(), palette.color(QPalette::Highlight).alphaF() * 0.12, 0.001);
    EXPECT_EQ(tab.titleColour(), palette.color(QPalette::WindowText));
    EXPECT_TRUE(tab.symbol().isEmpty());
    EXPECT_TRUE(tab.iconLabel()->isHidden());
    EXPECT_EQ(tab.titleLabel()->text(), "\u21E5 Tab");
    EXPECT_FALSE(tab.removeButton()->isHidden());
    EXPECT_EQ(tab.accessibleName(), "Tab key");

    // Text from the user is never markup.
    TokenChip text(C::text("<b>x</b>"), true, false, {});
    EXPECT_EQ(text.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(text.titleLabel()->text(), "\u201C<b>x</b>\u201D");
}

TEST(TokenChipTest, EveryChipInARowIsEquallyTall) {
    std::vector<std::unique_ptr<TokenChip>> chips;
    for (const C& component :
         {C::barcode(), C::key(OutputKey::tab), C::quantity(), C::text(" pcs"), C::key(OutputKey::enter)}) {
        chips.push_back(std::make_unique<TokenChip>(component, true, false, std::function<void()>{}));
        chips.back()->adjustSize();
    }
    for (const auto& chip : chips) {
        EXPECT_EQ(chip->height(), chips.front()->height()) << chip->accessibleName().toStdString();
    }
}

TEST(TokenChipTest, FocusRecoloursTheBorderWithoutResizing) {
    TokenChip chip(C::quantity(), true, false, {});
    chip.adjustSize();
    const QSize unfocused = chip.size();
    // Without focus the border colour has alpha 0, and focus may change the colour alone: a border
    // that added width would shift the other chips in the row.
    EXPECT_EQ(chip.borderColour().alpha(), 0);
    chip.setFocused(true);
    chip.adjustSize();
    EXPECT_EQ(chip.size(), unfocused);
    EXPECT_EQ(chip.borderColour(), QApplication::palette().color(QPalette::Highlight));
}

TEST(TokenChipTest, AClickEditsOnlyEditableChipsAndTheButtonOnlyRemoves) {
    int edits = 0;
    int removals = 0;
    TokenChip text(
        C::text("a"), true, false, [&] { ++removals; }, [&] { ++edits; });
    text.adjustSize();
    // The point 4 px from the left edge, at mid-height, hits the chip itself and not its remove
    // button.
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(4, text.height() / 2));
    EXPECT_EQ(edits, 1);
    QTest::mouseClick(text.removeButton(), Qt::LeftButton);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(edits, 1);

    TokenChip barcode(C::barcode(), true, false, [&] { ++removals; });
    barcode.adjustSize();
    // No edit callback was given, so this click must run nothing and both counters keep their
    // values.
    QTest::mouseClick(&barcode, Qt::LeftButton, {}, QPoint(4, barcode.height() / 2));
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(removals, 1);
}

TEST(TokenChipTest, EditableChipsAreButtonsForScreenReaders) {
    int edits = 0;
    TokenChip delay(C::delay(250), true, false, {}, [&] { ++edits; });
    QAccessibleInterface* editable = QAccessible::queryAccessibleInterface(&delay);
    ASSERT_TRUE(editable);
    EXPECT_EQ(editable->role(), QAccessible::Button);
    EXPECT_EQ(editable->text(QAccessible::Name), "Delay 250 ms");
    // Without children the chip reads as one item, so its inner labels and remove button are not
    // separate stops for a reader.
    EXPECT_EQ(editable->childCount(), 0);
    ASSERT_TRUE(editable->actionInterface());
    EXPECT_TRUE(
        editable->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    editable->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(edits, 1);

    TokenChip barcode(C::barcode(), false, false, {});
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&barcode);
    ASSERT_TRUE(plain);
    EXPECT_NE(plain->role(), QAccessible::Button);
    EXPECT_TRUE(plain->actionInterface()->actionNames().isEmpty());
}

TEST(ComponentEditorTest, TextFormSavesAnyNonEmptyTextAsTyped) {
    std::vector<C> saved;
    ComponentEditor editor(C::text(""), [&](C c) { saved.push_back(std::move(c)); });
    ASSERT_FALSE(editor.isDelayForm());
    EXPECT_TRUE(editor.textField()->text().isEmpty());
    EXPECT_FALSE(editor.doneButton()->isEnabled());
    QTest::keyClick(&editor, Qt::Key_Return); // nothing to save yet
    EXPECT_TRUE(saved.empty());

    QTest::keyClicks(editor.textField(), " ");
    EXPECT_TRUE(editor.doneButton()->isEnabled());
    QTest::keyClick(editor.textField(), Qt::Key_Return);
    editor.doneButton()->click();
    // Saved twice, once by Return in the field and once by the button. A single space counts as
    // text and is not trimmed.
    EXPECT_EQ(saved, (std::vector<C>{C::text(" "), C::text(" ")}));

    ComponentEditor existing(C::text("Lot 7"), [&](C c) { saved.push_back(std::move(c)); });
    EXPECT_EQ(existing.textField()->text(), "Lot 7");
    existing.textField()->clear();
    EXPECT_FALSE(existing.doneButton()->isEnabled());
}

TEST(ComponentEditorTest, DelayFormStepsWithinItsRange) {
    struct Case {
        std::int64_t stored;
        int shown;
    };
    // Stored delays below 50 are raised to 50 on opening. 7000 is kept although stepping up from a
    // smaller value ends at 5000, so opening and saving such a delay does not shorten it.
    for (const Case c : {Case{100, 100}, Case{20, 50}, Case{0, 50}, Case{7000, 7000}}) {
        std::vector<C> saved;
        ComponentEditor editor(C::delay(c.stored),
                               [&](C component) { saved.push_back(std::move(component)); });
        ASSERT_TRUE(editor.isDelayForm());
        EXPECT_EQ(editor.stepper()->value(), c.shown) << c.stored;
        EXPECT_TRUE(editor.doneButton()->isEnabled());
        editor.doneButton()->click();
        EXPECT_EQ(saved, std::vector<C>{C::delay(c.shown)}) << c.stored;
    }

    ComponentEditor editor(C::delay(100), {});
    EXPECT_EQ(editor.stepper()->text(), "100 ms");
    editor.stepper()->stepUp();
    EXPECT_EQ(editor.stepper()->value(), 150);
    // Two steps of 50 bring 150 down to the lower bound; the other eight must leave it there.
    for (int i = 0; i < 10; ++i) {
        editor.stepper()->stepDown();
    }
    EXPECT_EQ(editor.stepper()->value(), 50);
    // 200 steps of 50 from 50 would reach 10050, so the upper bound has to stop them.
    for (int i = 0; i < 200; ++i) {
        editor.stepper()->stepUp();
    }
    EXPECT_EQ(editor.stepper()->value(), 5000);
}

} // namespace
} // namespace vantorel::testing
