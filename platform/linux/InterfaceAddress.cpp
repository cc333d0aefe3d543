/*
 * Lists the addresses getifaddrs reports and adds the temporary and deprecated flags of IPv6
 * addresses, which getifaddrs does not give. Those flags come from a netlink dump, stored in a map
 * keyed by interface index and the 16 address bytes, in which current looks up its IPv6 entries.
 * The dump is an extra: when it fails, the addresses are still returned.
 */
#include "platform/linux/InterfaceAddress.h"

#include "core/base/Unicode.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vantorel {
namespace {

using AddressKey = std::pair<unsigned, std::array<unsigned char, 16>>;

// Owns a descriptor so that each return from the dump closes it. A negative value stands for a
// failed open and is left alone.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The flags of every IPv6 address, by interface index and address, from one RTM_GETADDR dump.
// Incomplete on any failure, which only makes the flags read as false.
std::map<AddressKey, std::uint32_t> ipv6AddressFlags() {
    std::map<AddressKey, std::uint32_t> flags;
    Socket socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.get() < 0) {
        return flags;
    }
    // A second without data makes recv fail, so a dump whose end message does not arrive cannot
    // hang the caller.
    timeval timeout{1, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    // NLM_F_DUMP asks for the whole address table. The answer may span several datagrams and ends
    // with NLMSG_DONE.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET6;
    // The port id stays zero, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        return flags;
    }

    // Aligned because the bytes are read in place as nlmsghdr. One datagram can hold several
    // messages, which the inner loop walks.
    alignas(nlmsghdr) std::array<char, 32768> buffer;
    for (;;) {
        const ssize_t received = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        // A timeout lands here too; the flags gathered so far are still returned.
        if (received <= 0) {
            return flags;
        }
        auto length = static_cast<unsigned>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                return flags;
            }
            if (header->nlmsg_type != RTM_NEWADDR) {
                continue;
            }
            const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
            if (message->ifa_family != AF_INET6) {
                continue;
            }
            // The header field holds only the low 8 flag bits. An IFA_FLAGS attribute carries all
            // 32 and replaces this value, wherever it stands among the attributes.
            std::uint32_t value = message->ifa_flags;
            std::optional<std::array<unsigned char, 16>> address;
            int attributesLength = static_cast<int>(IFA_PAYLOAD(header));
            for (auto* attribute = IFA_RTA(message); RTA_OK(attribute, attributesLength);
                 attribute = RTA_NEXT(attribute, attributesLength)) {
                // The payload sizes are compared before the fixed-size copies, since RTA_OK only
                // shows that the attribute fits in the message, not that it holds 16 or 4 bytes.
                if (attribute->rta_type == IFA_ADDRESS && RTA_PAYLOAD(attribute) == 16) {
                    address.emplace();
                    std::memcpy(address->data(), RTA_DATA(attribute), 16);
                } else if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) == 4) {
                    std::memcpy(&value, RTA_DATA(attribute), 4);
                }
            }
            if (address) {
                // The index is part of the key because the same link-local address may exist on
                // two interfaces.
                flags[{message->ifa_index, *address}] = value;
            }
        }
    }
}

} // namespace

std::vector<InterfaceAddress> InterfaceAddress::current() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0 || list == nullptr) {
        return {};
    }
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);

    std::optional<std::map<AddressKey, std::uint32_t>> flags;
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // With only these three bits kept, the result equals UP and RUNNING exactly when both are
        // set and LOOPBACK is clear. An entry may also have no address at all, so the null test
        // comes first.
        if (entry->ifa_addr == nullptr ||
            (entry->ifa_flags & (IFF_UP | IFF_LOOPBACK | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING)) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::array<char, 1025> host{};
        if (::getnameinfo(entry->ifa_addr, size, host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0) {
            continue;
        }
        InterfaceAddress address;
        address.interface = unicode::fromScalars(unicode::toScalars(entry->ifa_name));
        address.address = unicode::fromScalars(unicode::toScalars(host.data()));
        address.isIPv6 = family == AF_INET6;
        if (address.isIPv6 && std::strlen(entry->ifa_name) < IFNAMSIZ) {
            // The dump waits for the first IPv6 entry and runs at most once per call: a failed one
            // leaves an empty map, which still counts as present and is not tried again.
            if (!flags) {
                flags = ipv6AddressFlags();
            }
            AddressKey key{::if_nametoindex(entry->ifa_name), {}};
            std::memcpy(key.second.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr,
                        16);
            // An interface that vanished since the listing gets index 0, which matches no entry,
            // and both flags stay false. The same holds for an address added after the dump.
            if (auto found = flags->find(key); found != flags->end()) {
                address.isTemporary = (found->second & IFA_F_TEMPORARY) != 0;
                address.isDeprecated = (found->second & IFA_F_DEPRECATED) != 0;
            }
        }
        addresses.push_back(std::move(address));
    }
    return addresses;
}

} // namespace vantorel
