/*
 * Builds system-call exceptions whose number is normalised before the base class stores it: a
 * PosixError made from 0 or -1 carries EIO.
 */
#include "app/runtime/PosixError.h"

#include <cerrno>
#include <cstring>

namespace vantorel {

int knownErrnoOrEIO(int number) noexcept {
    return number > 0 && ::strerrorname_np(number) != nullptr ? number : EIO;
}

PosixError::PosixError(int number, const char* call)
    : std::system_error(knownErrnoOrEIO(number), std::generic_category(), call) {}

// Call it straight after the failure, before anything else can change errno.
PosixError PosixError::fromErrno(const char* call) {
    return PosixError(errno, call);
}

} // namespace vantorel
