#pragma once

#include "core/base/Uuid.h"

#include <chrono>
#include <functional>

namespace vantorel {

// The clock and the identifier source of a library, replaceable in tests. The defaults are
// the system clock (seconds since 1970) and random UUIDs.
struct LibraryEnvironment {
    std::function<double()> now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    std::function<Uuid()> newId = [] { return Uuid::random(); };
};

} // namespace vantorel
