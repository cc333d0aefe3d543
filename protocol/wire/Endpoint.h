#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

// A host text and a port to connect to; the host is kept as it was written.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

} // namespace vantorel
