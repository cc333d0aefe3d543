/*
 * Picks from the computer's interface addresses the ones a phone can be given for pairing, and
 * ranks them. Interface names are first sorted into groups by a classifier the caller can swap,
 * then each address has to pass a check of its range and the verdict of ManualAddress. The same
 * two checks let hasNoLocalAddress tell "only refused addresses" apart from "no addresses". The
 * functions keep no state between calls.
 */
#include "app/services/LocalAddresses.h"

#include "protocol/pairing/ManualAddress.h"
#include "protocol/wire/VantorelProtocol.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>

namespace vantorel::LocalAddresses {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Lower case only, so a name such as enx followed by upper-case digits does not match.
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

bool prefixThenDigits(std::string_view name, std::string_view prefix) {
    return name.starts_with(prefix) && allDigits(name.substr(prefix.size()));
}

// systemd's predictable names: en/wl, a kind letter, then its numbers (enp3s0, wlo1, ens33f1).
bool predictableName(std::string_view name) {
    // Four characters at least leave two after the prefix, which makes rest.front() and rest[1]
    // below valid.
    if (!(name.starts_with("en") || name.starts_with("wl")) || name.size() < 4) {
        return false;
    }
    const std::string_view rest = name.substr(2);
    if (rest.front() == 'x') {
        const std::string_view mac = rest.substr(1);
        return mac.size() == 12 && std::all_of(mac.begin(), mac.end(), isHexDigit);
    }
    // The kind letter must be followed directly by a digit: enp3s0 leaves "p3s0" and passes, while
    // wlan0 leaves "an0" and fails here, to be accepted by its own prefix in linuxInterfaceGroup.
    if (std::string_view("opsPvbca").find(rest.front()) == std::string_view::npos || !isDigit(rest[1])) {
        return false;
    }
    // Punctuation rules a name out, so enp3s0.100 is not taken for enp3s0.
    return std::all_of(rest.begin(), rest.end(),
                       [](char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

bool isAllowed(const InterfaceAddress& address) {
    return ManualAddress::verdict(address.address, VantorelProtocol::defaultPort) ==
           ManualAddress::Verdict::allowed;
}

} // namespace

InterfaceGroup standardInterfaceGroup(std::string_view name) {
    if (prefixThenDigits(name, "en")) {
        return InterfaceGroup::en;
    }
    if (prefixThenDigits(name, "bridge")) {
        return InterfaceGroup::bridge;
    }
    return InterfaceGroup::other;
}

InterfaceGroup linuxInterfaceGroup(std::string_view name) {
    if (const InterfaceGroup standard = standardInterfaceGroup(name); standard != InterfaceGroup::other) {
        return standard;
    }
    if (prefixThenDigits(name, "eth") || prefixThenDigits(name, "wlan") || predictableName(name)) {
        return InterfaceGroup::en;
    }
    // The whole name has to fit: br0 matches, but virbr0 starts differently and br-1a2b has more
    // than digits after the prefix.
    if (prefixThenDigits(name, "br")) {
        return InterfaceGroup::bridge;
    }
    return InterfaceGroup::other;
}

std::optional<std::array<std::uint8_t, 4>> ipv4Bytes(std::string_view text) {
    std::array<std::uint8_t, 4> bytes{};
    // inet_pton reads up to a terminator, which a string_view need not have. A NUL inside the text
    // would make it stop early and accept only the front part, so such text is refused.
    const std::string terminated(text);
    if (terminated.find('\0') != std::string::npos ||
        ::inet_pton(AF_INET, terminated.c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::array<std::uint8_t, 16>> ipv6Bytes(std::string_view text) {
    std::array<std::uint8_t, 16> bytes{};
    const std::string terminated(text);
    if (terminated.find('\0') != std::string::npos ||
        ::inet_pton(AF_INET6, terminated.c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

bool isUsable(const InterfaceAddress& address) {
    if (address.isIPv6) {
        if (address.isTemporary || address.isDeprecated) {
            return false;
        }
        const std::string_view text = address.address;
        // inet_pton does not take a zone suffix such as %eth0, so it is cut off; without one, find
        // gives npos and the whole text is kept.
        const auto bytes = ipv6Bytes(text.substr(0, text.find('%')));
        if (!bytes) {
            return false;
        }
        // Link-local fe80::/10: the mask keeps the top two bits of the second byte, so fe80 to
        // febf match.
        if ((*bytes)[0] == 0xFE && ((*bytes)[1] & 0xC0) == 0x80) {
            return false;
        }
        // Fifteen leading zero bytes cover both :: and ::1, whatever the last byte is.
        return !std::all_of(bytes->begin(), bytes->begin() + 15, [](std::uint8_t b) { return b == 0; });
    }
    const auto bytes = ipv4Bytes(address.address);
    if (!bytes) {
        return false;
    }
    // Only 169.254.x.x is link-local; the rest of 169.x.x.x stays usable.
    if ((*bytes)[0] == 169) {
        return (*bytes)[1] != 254;
    }
    return (*bytes)[0] != 127 && (*bytes)[0] != 0;
}

std::vector<std::string> pairingHosts(const std::vector<InterfaceAddress>& addresses,
                                      const InterfaceClassifier& classify) {
    struct Group {
        bool ipv6;
        InterfaceGroup interfaces;
    };
    // The order of these rows is the order of the result. Group other has no row, so its addresses
    // are never offered.
    constexpr std::array<Group, 4> groups{{{false, InterfaceGroup::en},
                                           {false, InterfaceGroup::bridge},
                                           {true, InterfaceGroup::en},
                                           {true, InterfaceGroup::bridge}}};
    std::vector<std::string> hosts;
    for (const Group& group : groups) {
        std::vector<const InterfaceAddress*> kept;
        for (const InterfaceAddress& address : addresses) {
            if (address.isIPv6 == group.ipv6 && classify(address.interface) == group.interfaces &&
                isUsable(address) && isAllowed(address)) {
                kept.push_back(&address);
            }
        }
        // Stable, so several addresses on one interface keep the order they came in.
        std::stable_sort(kept.begin(), kept.end(), [](const InterfaceAddress* a, const InterfaceAddress* b) {
            return standardNameLess(a->interface, b->interface);
        });
        for (const InterfaceAddress* address : kept) {
            // A text that turns up again keeps its earlier, better place.
            if (std::find(hosts.begin(), hosts.end(), address->address) == hosts.end()) {
                hosts.push_back(address->address);
            }
        }
    }
    // Cut only after ranking, so the lowest ranks go first: nine distinct IPv4 addresses on "en"
    // leave room for eight of them and no IPv6.
    if (hosts.size() > maximumPairingHosts) {
        hosts.resize(maximumPairingHosts);
    }
    return hosts;
}

bool hasNoLocalAddress(const std::vector<InterfaceAddress>& addresses, const InterfaceClassifier& classify) {
    bool anyCandidate = false;
    for (const InterfaceAddress& address : addresses) {
        if (classify(address.interface) == InterfaceGroup::other || !isUsable(address)) {
            continue;
        }
        if (isAllowed(address)) {
            return false;
        }
        anyCandidate = true;
    }
    // True only when candidates were found and all were refused; an empty list gives false.
    return anyCandidate;
}

// Walks both names together, taking a run of digits as one step. For en2 and en10 the letters
// match, then "2" is shorter than "10", so en2 comes first.
bool standardNameLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            std::string_view numberA = a.substr(i, endA - i);
            std::string_view numberB = b.substr(j, endB - j);
            // Without leading zeros the longer run is the larger number, so no conversion is
            // needed that could overflow. A run of zeros gives npos, which min turns into its full
            // length, leaving it empty and equal to any other zero.
            numberA.remove_prefix(std::min(numberA.find_first_not_of('0'), numberA.size()));
            numberB.remove_prefix(std::min(numberB.find_first_not_of('0'), numberB.size()));
            if (numberA.size() != numberB.size()) {
                return numberA.size() < numberB.size();
            }
            if (numberA != numberB) {
                return numberA < numberB;
            }
            i = endA;
            j = endB;
            continue;
        }
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[j])) {
            // Compared as unsigned, so bytes beyond ASCII sort after the letters whether or not
            // char is signed.
            return static_cast<unsigned char>(lower(a[i])) < static_cast<unsigned char>(lower(b[j]));
        }
        ++i;
        ++j;
    }
    // One name has run out: en sorts before en0, while en1 and en01 both end here and neither is
    // less.
    return a.size() - i < b.size() - j;
}

} // namespace vantorel::LocalAddresses
