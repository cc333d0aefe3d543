// While a popup of this app waits for the keys on their way, the person's own clicks and keys
// wait too: nothing they do reaches a window before the popup showed (a key or click then could
// close the popup half shown, or act on a window the popup is about to cover).

#include "app/desktop/x11/KeyboardTurn.h"
#include "app/desktop/x11/OwnKeyboardGrab.h"
#include "app/desktop/x11/TurnTakingKeyPoster.h"

#include "../EventJournal.h"
#include "support/TestServices.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

template <typename Done> bool pumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A window that notes the keys it gets.
class Field final : public QWindow {
  public:
    Field(testing::EventJournal& journal, const char* name) : journal_(journal), name_(name) {
        resize(80, 80);
    }

  protected:
    void keyPressEvent(QKeyEvent*) override { journal_.add(std::string("key into ") + name_); }

  private:
    testing::EventJournal& journal_;
    const char* name_;
};

TEST(PopupWaitInput, ThePersonsKeysWaitUntilThePopupShowed) {
    VANTOREL_REQUIRE_SERVICE("x11");
    ASSERT_NE(qGuiApp, nullptr);
    testing::EventJournal journal;
    auto turn = std::make_shared<KeyboardTurn>();
    OwnKeyboardGrab grab(turn);
    std::atomic<bool> arrived{false};
    turn->setDrain([&](std::chrono::steady_clock::time_point deadline) {
        while (!arrived && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    });
    struct Keys final : KeyEventPosting {
        bool post(std::uint16_t, std::uint64_t, std::u16string_view) override { return true; }
    };
    TurnTakingKeyPoster poster(std::make_shared<Keys>(), turn);

    Field field(journal, "field");
    field.show();
    field.requestActivate();
    ASSERT_TRUE(pumpUntil([&] { return field.isActive(); }));
    ASSERT_TRUE(poster.post(38, 0, u"a"));

    Field popup(journal, "popup");
    popup.setFlags(Qt::Popup);
    // While it waits the person types, then the keys on their way arrive.
    QTimer::singleShot(20ms, [&] {
        EXPECT_EQ(QProcess::execute("xdotool", {"key", "b"}), 0);
        // Long enough for the server's key to reach this app's queue.
        QTimer::singleShot(300ms, [&] { arrived = true; });
    });
    popup.show();
    journal.add("popup shown");
    ASSERT_TRUE(pumpUntil([&] { return journal.read().size() >= 2; })) << "the person's key never came";
    popup.hide();
    EXPECT_EQ(journal.read().front(), "popup shown") << ::testing::PrintToString(journal.read());
}

} // namespace
} // namespace vantorel
