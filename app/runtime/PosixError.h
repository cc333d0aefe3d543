#pragma once

#include <string>
#include <system_error>

namespace vantorel {

// A failed system call: code() carries its errno in the generic category.
class PosixError : public std::system_error {
  public:
    // `number` that the C library does not know becomes EIO.
    PosixError(int number, const char* call);

    // The current errno.
    static PosixError fromErrno(const char* call);

    int number() const noexcept { return code().value(); }
};

// EIO for numbers the C library has no name for (0, negative, out of range).
int knownErrnoOrEIO(int number) noexcept;

} // namespace vantorel
