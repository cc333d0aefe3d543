#pragma once

// The real `vantorel` with folders of its own and a phone paired with it through its windows on
// the X11 server: what the Wayland sessions' fixtures share.

#include "app/runtime/AppSettings.h"
#include "app/ui/app/AppSandbox.h"
#include "support/PhoneProcess.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantorel::testing {

class PairedAppFixture : public ::testing::Test {
  protected:
    explicit PairedAppFixture(std::chrono::milliseconds sendLimit) : sendLimit_(sendLimit) {}

    void TearDown() override;

    // Pairs the phone through the app's windows on the X11 server, as on a desktop's X11
    // session, then stops the app; the phone stays paired.
    void pairOnX11();
    // The app's settings file loaded, edited by `change` and saved again.
    void changeSettings(const std::function<void(AppSettings&)>& change);

    PhoneProcess::Pump pump() const;
    std::filesystem::path settingsFile() const;
    std::filesystem::path phoneFolder() const;
    void stopApp();

    // One line per code: "CODE\tRESULT[\tREASON[\tDETAIL]]".
    std::vector<std::string> send(const std::vector<std::string>& codes,
                                  const std::vector<std::string>& options = {});
    // Sends `code` again while it is answered as not typed, as a user scans again, until an
    // answer says it was typed or began to be (sent again, its start would be typed twice), or
    // the limit is up. Every answer goes into `answers`, one a line; the last one is returned
    // (empty when none came).
    std::string sendUntilTyped(const std::string& code, std::string& answers,
                               std::chrono::milliseconds limit = std::chrono::seconds(20));

    AppSandbox sandbox;
    QProcess app;

  private:
    // How long one phone's send may take, all its codes typed.
    std::chrono::milliseconds sendLimit_;
};

bool startsWith(const std::string& line, const std::string& prefix);

} // namespace vantorel::testing
