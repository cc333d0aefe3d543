#pragma once

#include <string>

namespace vantorel {

// What a phone says about itself in its handshake request and hello.
struct ClientInfo {
    std::string deviceName;
    std::string appVersion;
    std::string platform = "iOS";

    friend bool operator==(const ClientInfo&, const ClientInfo&) = default;
};

} // namespace vantorel
