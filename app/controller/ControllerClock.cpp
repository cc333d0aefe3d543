/*
 * Reads the wall clock as a double, which keeps fractions of a second.
 */
#include "app/controller/ControllerClock.h"

#include <chrono>

namespace vantorel {

double SystemControllerClock::now() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace vantorel
