/*
 * Turns an arbitrary exception into one ConnectionError and gives each kind its text. The
 * conversion rethrows the pointer and sorts it by catch clause, from the specific types down to
 * std::exception and then anything else.
 */
#include "protocol/transport/ConnectionError.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/transport/Frame.h"
#include "protocol/wire/WireCoding.h"

#include <asio/error.hpp>

#include <system_error>

namespace vantorel {

const char* ConnectionError::what() const noexcept {
    switch (kind_) {
    case Kind::failed:
        // The pointer is valid only while this error object lives and is not assigned to.
        return text_.c_str();
    case Kind::closed:
        return "closed";
    case Kind::timeout:
        return "timeout";
    case Kind::unauthenticatedFailure:
        return "unauthenticatedFailure";
    case Kind::removed:
        return "removed";
    case Kind::declined:
        return "declined";
    case Kind::localNetworkDenied:
        return "localNetworkDenied";
    case Kind::unsupportedVersion:
        return "unsupportedVersion";
    case Kind::protocolViolation:
        return "protocolViolation";
    }
    // Reached only by a value outside the enumerators, as the switch has no default.
    return "ConnectionError";
}

ConnectionError ConnectionError::from(std::exception_ptr error) {
    try {
        // The pointer must not be null: rethrowing an empty exception_ptr is undefined.
        std::rethrow_exception(error);
    } catch (const ConnectionError& failure) {
        // This clause has to come before std::exception, its base, or a timeout would turn into
        // failed with the text "timeout".
        return failure;
    } catch (const NoiseError&) {
        return protocolViolation();
    } catch (const FrameError&) {
        return protocolViolation();
    } catch (const WireCodingError& failure) {
        // Only reading a value is a peer's fault; a value we cannot write is ours.
        if (failure.kind() == WireCodingError::Kind::invalidValue) {
            return ConnectionError::failed(failure.description());
        }
        return protocolViolation();
    } catch (const std::system_error& failure) {
        // Asio reports its cancellations in a category of its own.
        if (failure.code() == std::errc::operation_canceled ||
            failure.code() == asio::error::operation_aborted) {
            return closed();
        }
        // Takes the code's message alone, since what() may carry extra context.
        return ConnectionError::failed(failure.code().message());
    } catch (const std::exception& failure) {
        return ConnectionError::failed(failure.what());
    } catch (...) {
        return ConnectionError::failed("unknown error");
    }
}

} // namespace vantorel
