#pragma once

#include "app/desktop/x11/KeyboardTurn.h"
#include "app/desktop/x11/OwnKeyboardGrab.h"
#include "app/desktop/x11/TurnTakingKeyPoster.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vantorel::testing {

// A key sent by the typing and still on its way to the window in front, as a popup of this app
// meets it: the keyboard turn, this app's grab (which makes a popup wait for the key), and a drain
// that lasts until arrive(), or its deadline. `drained` hears whether the key arrived.
class KeyOnItsWay {
  public:
    explicit KeyOnItsWay(std::function<void(bool arrived)> drained = {}) {
        turn->setDrain([this, drained = std::move(drained)](std::chrono::steady_clock::time_point deadline) {
            while (!arrived_ && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (drained) {
                drained(arrived_);
            }
        });
    }

    // The typing posts a key; true when it went.
    bool send() { return poster_.post(38, 0, u"a"); }
    void arrive() { arrived_ = true; }

    std::shared_ptr<KeyboardTurn> turn = std::make_shared<KeyboardTurn>();
    OwnKeyboardGrab grab{turn};

  private:
    struct Keys final : KeyEventPosting {
        bool post(std::uint16_t, std::uint64_t, std::u16string_view) override { return true; }
    };
    std::atomic<bool> arrived_{false};
    TurnTakingKeyPoster poster_{std::make_shared<Keys>(), turn};
};

} // namespace vantorel::testing
