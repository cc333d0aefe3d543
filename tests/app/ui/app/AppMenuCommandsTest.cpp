#include "app/ui/app/AppMenuCommands.h"
#include "app/ui/app/WebPages.h"

#include "../../controller/controller/ControllerFixture.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

namespace vantorel::testing {
namespace {

class AppMenuCommandsTest : public ControllerFixture {
  protected:
    AppMenuCommands& commands() {
        if (!commands_) {
            AppMenuCommands::Services services;
            services.openPage = [this](const std::string& page) { pages.push_back(page); };
            services.localizations = [this] { return localizations; };
            services.showSettings = [] {};
            services.quit = [] {};
            commands_ = std::make_unique<AppMenuCommands>(controller(), std::move(services));
            commands_->install(*window.menuBar(), window);
            controller().setOpenMainWindowAction([this] { ++opened; });
        }
        return *commands_;
    }

    QMainWindow window;
    std::vector<std::string> pages;
    std::vector<std::string> localizations{"en"};
    int opened = 0;

  private:
    std::unique_ptr<AppMenuCommands> commands_;
};

TEST_F(AppMenuCommandsTest, SectionShortcutsOpenTheMainWindowOnTheirSection) {
    struct Case {
        const char* title;
        QKeySequence shortcut;
        SidebarItem section;
    };
    for (const Case& c : {Case{"Overview", QKeySequence("Ctrl+1"), SidebarItem::overview},
                          Case{"Devices", QKeySequence("Ctrl+2"), SidebarItem::devices},
                          Case{"Log", QKeySequence("Ctrl+3"), SidebarItem::log}}) {
        SCOPED_TRACE(c.title);
        controller().setSidebarSelection(c.section == SidebarItem::log ? SidebarItem::overview
                                                                       : SidebarItem::log);
        QAction* action = commands().action(c.title);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->shortcut(), c.shortcut);
        const int before = opened;
        action->trigger();
        EXPECT_EQ(controller().sidebarSelection(), c.section);
        EXPECT_EQ(opened, before + 1);
    }
}

TEST_F(AppMenuCommandsTest, PairIPhoneStartsPairingInTheMainWindow) {
    QAction* pair = commands().action("Pair iPhone…");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->shortcut(), QKeySequence("Ctrl+N"));
    pair->trigger();
    EXPECT_TRUE(controller().isPairingSheetPresented());
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::devices);
}

TEST_F(AppMenuCommandsTest, PagesOpenInTheUsersLanguage) {
    localizations = {"zh-Hant-TW"};
    commands().action("Vantorel Help")->trigger();
    commands().action("Privacy Policy")->trigger();
    localizations = {"en"};
    commands().action("Vantorel Help")->trigger();
    commands().action("Check for Updates…")->trigger();
    EXPECT_EQ(pages,
              (std::vector<std::string>{WebPages::helpPage({"zh-Hant"}), WebPages::privacyPage({"zh-Hant"}),
                                        WebPages::helpPage({"en"}), WebPages::downloadPage()}));
    EXPECT_NE(pages[0].find("/vantorel/zh-hant/support.html"), std::string::npos);
}

} // namespace
} // namespace vantorel::testing
