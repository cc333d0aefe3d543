// Parses arbitrary text as a host address; whatever parses keeps the value's invariants and
// reads back from its own description.

#include "protocol/wire/HostAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

using vantorel::HostAddress;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void exercise(const HostAddress& address) {
    // IPv4 has 4 bytes and IPv6 has 16; an address of another length must not get past parse or
    // make.
    check(address.bytes().size() == 4 || address.bytes().size() == 16);
    check(!address.zone() || (address.isIPv6() && !address.zone()->empty()));
    (void)address.logDescription(false);
    (void)std::hash<HostAddress>{}(address);
    if (address.isPrivateNetwork() || address.isLoopback()) {
        check(address.isLocal());
    }
    HostAddress plain = address.unmapped();
    // A result that still has 16 bytes must equal the input, so unmapping either shortens the
    // address to IPv4 or changes nothing.
    check(plain.bytes().size() == 4 || plain == address);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto address = HostAddress::parse(text)) {
        exercise(*address);
        // The right side is a plain address, so an empty result of the second parse compares
        // unequal and aborts too.
        check(HostAddress::parse(address->description()) == address);
    }
    // The raw bytes are offered at whatever length the fuzzer picked, so make has to refuse the
    // lengths that exercise would abort on.
    if (auto address = HostAddress::make(std::span(data, size))) {
        exercise(*address);
        check(HostAddress::parse(address->description()) == address);
    }
    return 0;
}
