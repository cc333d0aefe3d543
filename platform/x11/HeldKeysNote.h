#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace vantorel::x11 {

// The keys this app holds down on the server's fake keyboard at this moment, noted in a small
// file (the runtime folder's, one per display): a typing run killed between a key's press and its
// release leaves the key down, and the next start releases the keys so noted, and no key another
// program holds through the same fake keyboard (an on-screen keyboard, a VNC server, xdotool).
// The note is written before the press and cleared once the server handled the release. Used by
// one thread.
class HeldKeysNote {
  public:
    // A process as the note names it: its id and its start time, so that a reused id is told apart.
    struct Run {
        long pid = 0;
        unsigned long long startTime = 0;
        bool operator==(const Run&) const = default;
        static Run current();
        // Whether that very process still runs.
        bool alive() const;
    };

    // Opens (or makes) the note, 0600, refusing a link or another user's file; a note that cannot
    // be opened notes nothing.
    explicit HeldKeysNote(std::filesystem::path file, Run run = Run::current());
    ~HeldKeysNote();
    HeldKeysNote(const HeldKeysNote&) = delete;
    HeldKeysNote& operator=(const HeldKeysNote&) = delete;

    void holding(std::span<const int> keys);
    void released() { holding({}); }

    // The keys noted as held by a run that is gone; none while that run lives or when nothing is
    // noted. The note is removed once read so.
    static std::vector<int> takeKeysOfAGoneRun(const std::filesystem::path& file);

  private:
    int fd_ = -1;
    Run run_;
};

} // namespace vantorel::x11
