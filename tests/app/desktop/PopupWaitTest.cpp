// A popup of this app that shows while keys are on their way waits for them on the GUI thread,
// which the keys may need meanwhile (a paste writes the clipboard there) and which must stay
// live.

#include "app/desktop/wayland/WaylandKeyEventPoster.h"
#include "app/desktop/x11/KeyboardTurn.h"
#include "app/desktop/x11/OwnKeyboardGrab.h"
#include "app/desktop/x11/TurnTakingKeyPoster.h"
#include "app/output/TypingEngine.h"
#include "app/output/widgets/PasteboardSwap.h"
#include "app/runtime/TimerScheduler.h"

#include "../output/OutputFakes.h"
#include "EventJournal.h"
#include "KeyOnItsWay.h"
#include "support/wayland/PumpUntil.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

using Journal = testing::EventJournal;

// Turns the GUI thread's event loop until `done`, at most 20 s.
bool pumpUntil(const std::function<bool()>& done) {
    return testing::pumpUntil(done, 20s);
}

TypingRequest typing(const std::string& text, const std::string& onLayout) {
    auto map = std::make_shared<KeyMap>();
    for (char c : onLayout) {
        map->strokes.emplace(std::string(1, c), KeyStroke{38, false});
    }
    return {{TypingStep::text(text)}, TextDelivery::keystrokes, 0, map};
}

struct Popup {
    QWindow window;
    Popup() {
        window.setFlags(Qt::Popup);
        window.resize(40, 40);
    }
};

// On Wayland a character the layout lacks is pasted inside its post: the clipboard is written on
// the GUI thread. A popup that shows then waits for that post without stopping the GUI thread,
// and the paste key, which would land in the popup, never goes: the run stops with the
// characters typed before it.
TEST(PopupWait, APasteUnderWayWhenAPopupShowsSendsNoKeyIntoItAndIsNotCounted) {
    Journal journal;
    auto turn = std::make_shared<KeyboardTurn>();
    OwnKeyboardGrab grab(turn);
    turn->setDrain([&](std::chrono::steady_clock::time_point) { journal.add("drained"); });
    TimerScheduler scheduler;
    PasteboardSwap clipboard(*QGuiApplication::clipboard(), scheduler);

    std::atomic<std::uint64_t> sent{0};
    std::atomic<bool> pasting{false};
    const auto key = [&](const std::string& kind, std::uint32_t value, bool pressed) {
        ++sent;
        journal.add("key " + kind + " " + std::to_string(value) + (pressed ? " down" : " up"));
        return true;
    };
    WaylandKeyEventPoster::Keyboard keyboard{
        [&](std::uint32_t symbol, bool pressed) { return key("sym", symbol, pressed); },
        [&](std::uint32_t code, bool pressed) { return key("code", code, pressed); },
        // Before it writes the clipboard, the paste lets the popup come.
        [&] {
            pasting = true;
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!turn->held() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            return true;
        },
        [&] { return sent.load(); },
        [&](std::uint64_t) {
            return KeyAcceptance{sent.load(), false};
        }};
    auto wayland = std::make_shared<WaylandKeyEventPoster>(
        std::move(keyboard), &clipboard, [] { return std::uint16_t(55); }, WaylandKeyEventPoster::Sleep{},
        turn);
    TurnTakingKeyPoster poster(wayland, turn);
    testing::ManualClock clock;
    TypingEngine engine(poster, &clipboard, clock);

    std::atomic<bool> finished{false};
    TypingResult result;
    std::jthread run([&] {
        result = engine.type(typing("ab€cd", "abcd"), [](bool) { return TypingCheckResult::proceed; }, {});
        finished = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return pasting.load(); }));
    Popup popup;
    popup.window.show();
    journal.add("popup shown");
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    popup.window.hide();

    EXPECT_EQ(journal.keysAfter("popup shown"), std::vector<std::string>{}) << "keys that reached the popup";
    EXPECT_EQ(result.result, TypingCheckResult::cancelled);
    EXPECT_EQ(result.count, 2) << "the characters typed before the popup";
}

// The popup waits for the keys sent to arrive (on Wayland, a while under load); the GUI thread
// answers meanwhile, and the popup shows once they arrived.
TEST(PopupWait, APopupWaitsForTheKeysOnTheirWayWithTheWindowLive) {
    Journal journal;
    testing::KeyOnItsWay key([&](bool arrived) { journal.add(arrived ? "drained" : "drain ran out"); });
    ASSERT_TRUE(key.send());

    // The keys arrive once the GUI thread has answered something.
    QTimer::singleShot(20ms, [&] {
        journal.add("answered");
        key.arrive();
    });
    Popup popup;
    popup.window.show();
    journal.add("popup shown");
    popup.window.hide();
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"answered", "drained", "popup shown"}));
}

// While a popup waits, the app lives on: a list rebuilt under the popup deletes the popup's
// owner. The popup shows first (it is inside its own show meanwhile), then goes with its owner.
TEST(PopupWait, APopupWhoseOwnerGoesWhileItWaitsIsDroppedCleanly) {
    Journal journal;
    testing::KeyOnItsWay key;
    ASSERT_TRUE(key.send());

    auto owner = std::make_unique<QObject>();
    const QPointer<QObject> ownerAlive(owner.get());
    auto popupWindow = std::make_unique<QWindow>();
    popupWindow->setFlags(Qt::Popup);
    popupWindow->resize(40, 40);
    static_cast<QObject*>(popupWindow.get())->setParent(owner.get());
    const QPointer<QWindow> popup(popupWindow.release());
    QObject::connect(popup.data(), &QObject::destroyed, [&] { journal.add("popup gone"); });

    // While it waits the owner goes, then the keys arrive.
    QTimer::singleShot(20ms, [&] {
        owner.release()->deleteLater();
        QTimer::singleShot(50ms, [&] { key.arrive(); });
    });
    popup->show();
    journal.add("popup shown");
    ASSERT_TRUE(pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ownerAlive.isNull();
    }));
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"popup shown", "popup gone"}));
}

} // namespace
} // namespace vantorel
