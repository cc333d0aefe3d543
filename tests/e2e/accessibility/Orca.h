#pragma once

// The screen reader blind users run on these desktops, Orca, as a process of the test's own: its own
// HOME and settings folder, speech and braille off. It still writes each utterance as a
// "SPEECH OUTPUT" line of its debug log, which is what a test reads. Orca writes that log through
// Python without flushing it: here it goes to a terminal (a pseudo-terminal of ours), which Python
// flushes line by line, so an utterance is readable as soon as it is made. A thread of this object
// reads the terminal; the test asks what was said since a mark.
//
// Orca runs once per user: a second one refuses to start, and `orca --replace` would kill every
// Orca of the user. This never replaces one; it reports the one it finds instead. Starting, Orca
// turns the desktop's accessibility on (org.a11y.Status IsEnabled); stopping, this turns it back to
// what it was, for the programs started after it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

class Orca {
  public:
    // Starts Orca with its settings in `folder` and waits, up to `limit`, until it listens to the
    // desktop. Needs DISPLAY and the session bus with the accessibility bus on it.
    explicit Orca(const std::filesystem::path& folder, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Stops it, by its id.
    ~Orca();
    Orca(const Orca&) = delete;
    Orca& operator=(const Orca&) = delete;

    // Why Orca does not run, saying what is missing; empty while it runs.
    std::string problem() const;

    // How many utterances were made so far: a mark for said().
    std::size_t mark() const;
    // The utterances made since `from`, oldest first.
    std::vector<std::string> said(std::size_t from = 0) const;
    // The whole debug log so far.
    std::string log() const;

    class Output;

  private:
    std::optional<std::string> start(const std::filesystem::path& folder);
    void stop();

    pid_t pid_ = -1;
    std::unique_ptr<Output> output_;
    std::string problem_;
    std::optional<bool> accessibilityWas_;
};

} // namespace vantorel::testing
