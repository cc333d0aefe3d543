// While a popup of this app waits for the keys on their way, the person's own clicks and keys
// wait too: nothing they do reaches a window before the popup showed (a key or click then could
// close the popup half shown, or act on a window the popup is about to cover).

#include "../EventJournal.h"
#include "../KeyOnItsWay.h"
#include "support/wayland/PumpUntil.h"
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
    testing::KeyOnItsWay key;

    Field field(journal, "field");
    field.show();
    field.requestActivate();
    ASSERT_TRUE(testing::pumpUntil([&] { return field.isActive(); }, 20s));
    ASSERT_TRUE(key.send());

    Field popup(journal, "popup");
    popup.setFlags(Qt::Popup);
    // While it waits the person types, then the keys on their way arrive.
    QTimer::singleShot(20ms, [&] {
        EXPECT_EQ(QProcess::execute("xdotool", {"key", "b"}), 0);
        // Long enough for the server's key to reach this app's queue.
        QTimer::singleShot(300ms, [&] { key.arrive(); });
    });
    popup.show();
    journal.add("popup shown");
    ASSERT_TRUE(testing::pumpUntil([&] { return journal.read().size() >= 2; }, 20s)) << "the person's key never came";
    popup.hide();
    EXPECT_EQ(journal.read().front(), "popup shown") << ::testing::PrintToString(journal.read());
}

} // namespace
} // namespace vantorel
