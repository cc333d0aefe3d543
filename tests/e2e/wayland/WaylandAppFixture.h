#pragma once

// The real `vantorel` in the Wayland session of the test services: started as a Wayland desktop
// starts it (on Xwayland), with its own folders, the stand-in portal and a phone to send with.

#include "app/ui/app/AppSandbox.h"
#include "support/PhoneProcess.h"
#include "support/WaylandSession.h"
#include "support/wayland/StandInPortal.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

class WaylandAppFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    PhoneProcess::Pump pump() const;
    std::filesystem::path settingsFile() const;
    std::filesystem::path phoneFolder() const;
    // `environment` pointed at the Xwayland server.
    QProcessEnvironment xwaylandEnvironment(QProcessEnvironment environment) const;

    // Starts the app with no platform chosen for it, plus `extra`, and waits for its main
    // window on Xwayland (fails the test when none shows).
    void startInWayland(const QProcessEnvironment& extra = {});
    // The main window's X id on Xwayland; 0 while none is shown.
    unsigned long mainWindow() const;
    void stopApp();

    // One line per code: "CODE\tRESULT[\tREASON[\tDETAIL]]".
    std::vector<std::string> send(const std::vector<std::string>& codes,
                                  const std::vector<std::string>& options = {});

    std::optional<WaylandSession> session;
    StandInPortal portal;
    AppSandbox sandbox;
    QProcess app;
};

bool startsWith(const std::string& line, const std::string& prefix);

} // namespace vantorel::testing
