#pragma once

// How the phone's side of the link says that the waiting coroutine was cancelled: the error
// Asio's own operations throw then.

#include <asio/error.hpp>

#include <exception>
#include <system_error>

namespace vantorel {

inline std::exception_ptr cancellationError() {
    return std::make_exception_ptr(std::system_error(asio::error::operation_aborted));
}

inline bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& failure) {
        return failure.code() == asio::error::operation_aborted ||
               failure.code() == std::errc::operation_canceled;
    } catch (...) {
        return false;
    }
}

} // namespace vantorel
