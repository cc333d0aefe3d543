#pragma once

#include <cstdint>
#include <exception>

namespace vantorel {

// The number an error carries for logs and alerts: a keychain status, an errno, else 0.
std::int64_t errorCode(const std::exception& error);

} // namespace vantorel
