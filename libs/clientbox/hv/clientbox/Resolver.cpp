/*
 * Turns a host text into one IPv4 address, parsing it as a dotted address first and otherwise
 * blocking in getaddrinfo; a null or empty host and a failed lookup all give the zero address.
 */
#include "hv/clientbox/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "hv/common/Once.h"

namespace hv::clientbox {

Resolver& Resolver::GetInstance() { return hv::common::Singleton<Resolver>::GetInstance(); }

IpAddress Resolver::Resolve(const char* host)
{
    if (host == nullptr || *host == '\0')
        return IpAddress::Zero();
    // A dotted text needs no lookup; 255.255.255.255 is an address too.
    in_addr dotted{};
    if (inet_pton(AF_INET, host, &dotted) == 1)
        return IpAddress::FromNetworkOrder(dotted.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With no socket type set, the system may list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return IpAddress::Zero();
    // The first address the system lists.
    IpAddress address = IpAddress::Zero();
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            address = IpAddress::FromNetworkOrder(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    // The list belongs to this call; the address was taken out by value before it goes.
    freeaddrinfo(found);
    return address;
}

} // namespace hv::clientbox
