/*
 * Checks how the shared runtime values are reduced to a five-string signature, and that an update
 * counts as a change when what phones see differs afterwards. The case table applies one edit at a
 * time to default values through update and counts how often the callback runs. update also
 * returns whether there was a change, which the last test uses without passing a callback.
 */
#include "app/controller/RuntimeState.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace vantorel {
namespace {

// Builds on the stock barcodeEnter template, so added text alone leaves it without a quantity and
// the flag decides whether phones see a difference.
OutputTemplate withText(std::string text, bool quantity) {
    OutputTemplate result = OutputTemplate::barcodeEnter();
    result.components.push_back(OutputComponent::text(std::move(text)));
    if (quantity) {
        result.components.push_back(OutputComponent::quantity());
    }
    return result;
}

TEST(RuntimeStateSignature, NamesThePhoneVisibleValuesInOrder) {
    RuntimeState::Values values;
    // With no issue the fifth entry is an empty string, so the array keeps its length.
    EXPECT_EQ(values.stateSignature(), (std::array<std::string, 5>{"false", "type", "false", "false", ""}));

    values.paused = true;
    values.configuration.mode = OutputMode::paste;
    values.configuration.outputTemplate = withText("x", true);
    values.accessibilityTrusted = true;
    values.receiverIssue = AckReason::noAccessibility;
    EXPECT_EQ(values.stateSignature(),
              (std::array<std::string, 5>{"true", "paste", "true", "true", "noAccessibility"}));
}

struct UpdateCase {
    const char* name;
    std::function<void(RuntimeState::Values&)> change;
    bool broadcasts;
};

TEST(RuntimeStateUpdate, BroadcastsOnlyWhenWhatPhonesSeeChanged) {
    const UpdateCase cases[] = {
        {"self target", [](auto& v) { v.selfTargetAllowed = true; }, false},
        {"template text, no quantity either way",
         [](auto& v) { v.configuration.outputTemplate = withText("a", false); }, false},
        {"character delay", [](auto& v) { v.configuration.characterDelayMilliseconds = 15; }, false},
        {"mode type to off", [](auto& v) { v.configuration.mode = OutputMode::off; }, true},
        {"template gains a quantity", [](auto& v) { v.configuration.outputTemplate = withText("a", true); },
         true},
        {"issue appears", [](auto& v) { v.receiverIssue = AckReason::receiverError; }, true},
        {"paused", [](auto& v) { v.paused = true; }, true},
        {"trust", [](auto& v) { v.accessibilityTrusted = true; }, true},
        {"written back unchanged", [](auto& v) { v.paused = false; }, false},
    };
    for (const UpdateCase& item : cases) {
        SCOPED_TRACE(item.name);
        // A fresh object for each case keeps edits from adding up. paused is already false here,
        // which is why writing false back is no change.
        RuntimeState runtime{RuntimeState::Values{}};
        int broadcasts = 0;
        runtime.update(item.change, [&] {
            // The lock must be free here: a broadcast asks every phone's state from this object.
            runtime.snapshot();
            ++broadcasts;
        });
        // Counting catches a callback that runs twice as well as one that is left out.
        EXPECT_EQ(broadcasts, item.broadcasts ? 1 : 0);
    }
}

TEST(RuntimeStateUpdate, AnIssueGoingAwayIsAlsoAChange) {
    RuntimeState::Values start;
    start.receiverIssue = AckReason::receiverError;
    RuntimeState runtime{start};
    EXPECT_TRUE(runtime.update([](auto& v) { v.receiverIssue.reset(); }));
    EXPECT_EQ(runtime.snapshot().stateSignature()[4], "");
    // The issue is already gone, so the same reset changes nothing.
    EXPECT_FALSE(runtime.update([](auto& v) { v.receiverIssue.reset(); }));
}

} // namespace
} // namespace vantorel
