// The real app on a Wayland desktop that ends the keyboard session between a key's press and
// its release: the character is in the window, and the phone hears it counted.

#include "WaylandAppFixture.h"
#include "app/ui/app/WindowPairing.h"

#include <optional>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::WaylandTarget;

class WaylandKeyCountTest : public testing::WaylandAppFixture {};

TEST_F(WaylandKeyCountTest, ASessionEndedWhileAKeyIsDownCountsItsCharacter) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    std::optional<WaylandTarget> target;
    ASSERT_NO_FATAL_FAILURE(startTypingCarefully(target));
    WaylandTarget& notes = *target;

    // The desktop takes the press of "3" and ends the session before its release.
    portal.closeAfterPresses(4);
    const std::vector<std::string> answer = send({"0123456789"});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_NE(answer[0].find("\tinterrupted after 4 characters"), std::string::npos) << answer[0];
    // Late keys would show by now.
    testing::settle(1s);
    EXPECT_EQ(notes.text(pump()), "0123") << answer[0];
}

} // namespace
} // namespace vantorel
