#pragma once

// The pairing link's text form: writer and reader.

#include "protocol/pairing/PairingLinkError.h"
#include "protocol/pairing/PairingPayload.h"
#include "protocol/pairing/UrlComponents.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

namespace PairingLink {

inline constexpr std::string_view prefix = "vantorel://pair?";
// The format version this side writes and reads.
inline constexpr std::int64_t version = 1;
// Hosts kept from a link, at most.
inline constexpr std::size_t maxHosts = 8;

std::string write(const PairingPayload& payload);
PairingLinkResult read(const UrlComponents& url);

// Keeps the 66 unreserved characters of RFC 3986; every other byte becomes "%" and two
// upper-case hex digits. Text that is not UTF-8 cannot be encoded and gives empty text.
std::string percentEncoded(std::string_view text);

} // namespace PairingLink

} // namespace vantorel
