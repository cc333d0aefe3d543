#pragma once

#include "protocol/wire/ByteEncoding.h"

#include <string>

namespace vantorel {

// The fields of the sending phone's record that a run uses.
struct SendingDevice {
    std::string name{};
    Bytes publicKey{};
    bool enabled = true;
};

} // namespace vantorel
