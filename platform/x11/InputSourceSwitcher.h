#pragma once

#include "platform/x11/X11Connection.h"

#include <optional>
#include <string>

namespace vantorel::x11 {

// Selects an ASCII-capable group of the core keyboard for a typing run and puts the previous
// group back afterwards. GUI thread.
class InputSourceSwitcher {
  public:
    enum class Result { switched, notNeeded, failed };

    explicit InputSourceSwitcher(const std::string& displayName = {});

    // Locks the first ASCII-capable group when the current one is not; notNeeded while an
    // earlier switch waits for restore().
    Result switchToASCII();
    // Locks the saved group again, if any, and forgets it.
    void restore();

  private:
    struct SavedGroup {
        unsigned index = 0;
        std::string layoutID;
    };

    bool lockGroup(unsigned index);

    X11Connection connection_;
    std::optional<SavedGroup> saved_;
};

} // namespace vantorel::x11
