/*
 * Checks the rules of the token list behind the template editor: which tokens may go, where
 * inserted and moved ones land, and when ids survive. Most tests build a model from a short string
 * of letters with tokens(), find an id by position with idAt(), make an edit and read the order
 * back with letters(). A newly built model has ids of its own while a copy keeps them, and two
 * models are equal only if their ids match too. Comparing a model with an earlier copy therefore
 * proves that an edit did nothing at all.
 */
#include "app/ui/settings/template/TemplateEditorModel.h"

#include "core/output/OutputTemplate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vantorel::testing {
namespace {

using C = OutputComponent;

// Letters stand for distinguishable tokens, so orders read like the cases they test.
C token(char letter) {
    return C::text(std::string(1, letter));
}

// Only the lower-case b means the barcode. Any other letter, capital B included, becomes a text
// token, so "AbB" is text, barcode, text.
std::vector<C> tokens(const std::string& letters) {
    std::vector<C> components;
    for (char letter : letters) {
        components.push_back(letter == 'b' ? C::barcode() : token(letter));
    }
    return components;
}

std::string letters(const TemplateEditorModel& model) {
    std::string result;
    for (const TemplateItem& item : model.items()) {
        // The reverse of tokens(). std::get throws for anything but text and at(0) throws for an
        // empty one, so call this only on models made of barcodes and non-empty texts.
        result += item.component == C::barcode() ? 'b' : std::get<C::Text>(item.component.value).text.at(0);
    }
    return result;
}

Uuid idAt(const TemplateEditorModel& model, std::size_t index) {
    return model.items().at(index).id;
}

// A set drops duplicates, so its size falls below the number of items as soon as two of them share
// an id.
std::set<Uuid> ids(const TemplateEditorModel& model) {
    std::set<Uuid> result;
    for (const TemplateItem& item : model.items()) {
        result.insert(item.id);
    }
    return result;
}

TEST(TemplateEditorModelTest, EveryItemGetsItsOwnIdEvenForEqualTokens) {
    const TemplateEditorModel model(
        std::vector<C>{C::key(OutputKey::tab), C::key(OutputKey::tab), C::barcode()});
    EXPECT_EQ(ids(model).size(), 3u);
    EXPECT_EQ(model.components(),
              (std::vector<C>{C::key(OutputKey::tab), C::key(OutputKey::tab), C::barcode()}));
    EXPECT_TRUE(TemplateEditorModel(std::vector<C>{}).items().empty());
    // Equal content, different ids: different models.
    EXPECT_NE(TemplateEditorModel(tokens("bA")), TemplateEditorModel(tokens("bA")));
}

TEST(TemplateEditorModelTest, RemovalKeepsOneTokenAndOneBarcode) {
    struct Case {
        const char* start;
        std::size_t index;
        bool removable;
        const char* after;
    };
    // In "bT" the barcode stays because it is the only one, while in "bb" either may go. "A" stays
    // because it is the only token, though it is no barcode.
    const std::vector<Case> cases{
        {"A", 0, false, "A"}, {"b", 0, false, "b"}, {"bT", 0, false, "bT"}, {"bT", 1, true, "b"},
        {"bb", 0, true, "b"}, {"bb", 1, true, "b"}, {"AbB", 2, true, "Ab"},
    };
    for (const Case& c : cases) {
        TemplateEditorModel model(tokens(c.start));
        const Uuid id = idAt(model, c.index);
        EXPECT_EQ(model.canRemove(id), c.removable) << c.start << c.index;
        // Called even when canRemove() said no: remove() has to refuse by itself and not rely on
        // the caller asking first.
        model.remove(id);
        EXPECT_EQ(letters(model), c.after) << c.start << c.index;
    }

    TemplateEditorModel pair(tokens("bb"));
    pair.remove(idAt(pair, 0));
    EXPECT_FALSE(pair.canRemove(idAt(pair, 0))); // the other one is now the last barcode

    TemplateEditorModel empty;
    EXPECT_FALSE(empty.canRemove(Uuid::random()));
    TemplateEditorModel model(tokens("bA"));
    model.remove(Uuid::random());
    EXPECT_EQ(letters(model), "bA");
}

TEST(TemplateEditorModelTest, ReplaceNeverLosesTheLastBarcodeAndClampsDelays) {
    TemplateEditorModel single(tokens("bA"));
    const TemplateEditorModel before = single;
    // Text in place of the only barcode would leave none, so the call changes nothing, neither
    // content nor id.
    single.replace(idAt(single, 0), C::text("x"));
    EXPECT_EQ(single, before);

    TemplateEditorModel two(tokens("bb"));
    const Uuid first = idAt(two, 0);
    // With a second barcode left the same call goes through. The token changes its component but
    // keeps its id and its place.
    two.replace(first, C::text("x"));
    EXPECT_EQ(two.items().at(0), (TemplateItem{first, C::text("x")}));

    struct Case {
        std::int64_t given;
        std::int64_t stored;
    };
    // A delay ends up between 0 and 5000 whether it comes in through replace() or insert(): -20 is
    // stored as 0 and 7000 as 5000, while both limits themselves are kept.
    for (const Case c : {Case{-20, 0}, Case{0, 0}, Case{250, 250}, Case{5000, 5000}, Case{7000, 5000}}) {
        TemplateEditorModel model(tokens("bA"));
        const Uuid text = idAt(model, 1);
        model.replace(text, C::delay(c.given));
        EXPECT_EQ(model.items().at(1), (TemplateItem{text, C::delay(c.stored)})) << c.given;
        const Uuid inserted = model.insert(C::delay(c.given), std::nullopt);
        EXPECT_EQ(model.items().back(), (TemplateItem{inserted, C::delay(c.stored)})) << c.given;
    }

    TemplateEditorModel model(tokens("bA"));
    const TemplateEditorModel unchanged = model;
    // An unknown id makes replace() do nothing. It does not append the component, as insert()
    // would.
    model.replace(Uuid::random(), C::quantity());
    EXPECT_EQ(model, unchanged);
}

TEST(TemplateEditorModelTest, InsertGoesAfterTheGivenTokenElseAtTheEnd) {
    // Ids exist only once a model is built, so a case names the kind of id and the loop looks it
    // up.
    enum class After { first, last, none, unknown };
    struct Case {
        After after;
        const char* result;
    };
    // X after the first token of "ABC" gives "AXBC". An unknown id is treated like no id: the
    // token goes to the end and is not lost.
    for (const Case c : {Case{After::first, "AXBC"}, Case{After::last, "ABCX"}, Case{After::none, "ABCX"},
                         Case{After::unknown, "ABCX"}}) {
        TemplateEditorModel model(tokens("ABC"));
        std::optional<Uuid> after;
        if (c.after == After::first) {
            after = idAt(model, 0);
        } else if (c.after == After::last) {
            after = idAt(model, 2);
        } else if (c.after == After::unknown) {
            after = Uuid::random();
        }
        // Taken before the insert, to show that the returned id was not in use by any earlier
        // token.
        const auto before = ids(model);
        const Uuid id = model.insert(token('X'), after);
        EXPECT_EQ(letters(model), c.result);
        EXPECT_FALSE(before.contains(id));
        EXPECT_EQ(model.item(id)->component, token('X'));
    }
    TemplateEditorModel empty;
    empty.insert(C::barcode(), Uuid::random());
    EXPECT_EQ(letters(empty), "b");
}

TEST(TemplateEditorModelTest, KeyMovesStopAtTheEnds) {
    struct Case {
        std::size_t index;
        int offset;
        bool movable;
        const char* after;
    };
    // Index 0 with -1 and index 3 with 1 would leave the list. Such moves are refused and do not
    // wrap round to the other end.
    const std::vector<Case> cases{
        {0, -1, false, "ABCD"}, {3, 1, false, "ABCD"}, {0, 1, true, "BACD"},
        {3, -1, true, "ABDC"},  {1, -1, true, "BACD"}, {2, 1, true, "ABDC"},
    };
    for (const Case& c : cases) {
        TemplateEditorModel model(tokens("ABCD"));
        const Uuid id = idAt(model, c.index);
        EXPECT_EQ(model.canMove(id, c.offset), c.movable) << c.index << c.offset;
        // Also called for the refused moves, which must leave the order as it was.
        model.moveBy(id, c.offset);
        EXPECT_EQ(letters(model), c.after) << c.index << c.offset;
        EXPECT_TRUE(model.item(id)); // the moved token keeps its id
    }
    EXPECT_FALSE(TemplateEditorModel(tokens("AB")).canMove(Uuid::random(), 1));
    // An offset of 0 would stay inside any list, so it is the unknown id that makes this false.
    EXPECT_FALSE(TemplateEditorModel().canMove(Uuid::random(), 0));
}

TEST(TemplateEditorModelTest, ADroppedTokenTakesTheTargetsPlace) {
    struct Case {
        std::size_t dragged;
        std::size_t target;
        const char* after;
    };
    // The dragged token ends at the index the target had. Dragging A (0) onto C (2) gives "BCAD",
    // so A lands behind C; dragging D (3) onto B (1) gives "ADBC", so D lands in front of B.
    for (const Case c : {Case{0, 2, "BCAD"}, Case{3, 1, "ADBC"}, Case{1, 2, "ACBD"}, Case{2, 1, "ACBD"},
                         Case{1, 1, "ABCD"}}) {
        TemplateEditorModel model(tokens("ABCD"));
        model.move(idAt(model, c.dragged), idAt(model, c.target));
        EXPECT_EQ(letters(model), c.after) << c.dragged << "->" << c.target;
    }
    TemplateEditorModel model(tokens("ABCD"));
    const TemplateEditorModel before = model;
    // One unknown id is enough to cancel the move, whether it is the dragged token or the target.
    model.move(Uuid::random(), idAt(model, 0));
    model.move(idAt(model, 0), Uuid::random());
    EXPECT_EQ(model, before);
}

TEST(TemplateEditorModelTest, SyncKeepsIdsOnlyForEqualComponents) {
    TemplateEditorModel model(tokens("bAB"));
    const TemplateEditorModel before = model;
    model.sync(tokens("bAB"));
    EXPECT_EQ(model, before);

    // Only the last component differs, yet all three ids are renewed. There is no matching token
    // by token, so ids held from before such a sync find nothing.
    model.sync(tokens("bAC"));
    EXPECT_EQ(letters(model), "bAC");
    for (const Uuid& id : ids(before)) {
        EXPECT_FALSE(model.item(id));
    }
    // sync() takes the list as given, even an empty one. The rule that keeps one token and one
    // barcode applies to remove(), not here.
    model.sync({});
    EXPECT_TRUE(model.items().empty());
}

TEST(TemplateEditorModelTest, PresetsAreMatchedAndAppliedByTheirIds) {
    const auto keys = [](std::initializer_list<C> components) { return std::vector<C>(components); };
    struct Case {
        std::vector<C> components;
        std::optional<std::string_view> preset;
    };
    // A preset matches only as the whole list. Barcode, Tab, Enter starts like "barcode-tab" but
    // has one token more, so it matches none.
    const std::vector<Case> cases{
        {keys({C::barcode(), C::key(OutputKey::enter)}), "barcode-enter"},
        {keys({C::barcode(), C::key(OutputKey::tab)}), "barcode-tab"},
        {keys({C::barcode()}), "barcode-only"},
        {keys({C::barcode(), C::key(OutputKey::tab), C::quantity(), C::key(OutputKey::enter)}),
         "barcode-tab-quantity-enter"},
        {keys({C::barcode(), C::key(OutputKey::tab), C::key(OutputKey::enter)}), std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TemplateEditorModel(c.components).matchingPresetID(), c.preset);
    }

    TemplateEditorModel model(OutputTemplate::barcodeTabQuantityEnter().components);
    const auto before = ids(model);
    // The model already holds this preset's components, so only the ids can show that the tokens
    // were replaced.
    model.applyPreset("barcode-tab-quantity-enter");
    EXPECT_EQ(model.components(), OutputTemplate::barcodeTabQuantityEnter().components);
    for (const Uuid& id : before) {
        EXPECT_FALSE(model.item(id)) << "every id is new";
    }
    const TemplateEditorModel applied = model;
    // Preset ids are matched with their case. This spelling is not "barcode-enter", so the model
    // stays as it is, ids included.
    model.applyPreset("Barcode-Enter");
    EXPECT_EQ(model, applied);
}

} // namespace
} // namespace vantorel::testing
