/*
 * Puts together a plain-text report on the machine's network: the interface addresses, the routing
 * table, the name servers and, last, a list of likely problems. Each of the first three sections
 * leaves a count behind, and the problems are judged from those counts alone, so that section has
 * to come last.
 */
#include "hv/clientbox/NetworkInformation.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>
#include <string>

namespace hv::clientbox {

namespace {

std::string AddressText(const sockaddr* address)
{
    // INET6_ADDRSTRLEN is long enough for IPv4 text as well. The zero fill makes the result an
    // empty string when the family is neither of the two or the conversion fails.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof(text));
    return text;
}

// The whole file, or a note that it could not be read.
void AppendFile(std::ostringstream& out, const char* path, const char* prefix, int& found)
{
    std::ifstream file(path);
    if (!file) {
        out << "  (" << path << " not readable)\n";
        return;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (prefix == nullptr || line.rfind(prefix, 0) == 0) {
            out << "  " << line << "\n";
            ++found;
        }
    }
}

} // namespace

hv::common::String GetNetworkInformation()
{
    std::ostringstream out;
    int upInterfaces = 0;
    out << "Network interfaces:\n";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            // An entry may have no address at all, so the null check must come before the family
            // is read. An interface with an IPv4 and an IPv6 address has two entries and counts
            // twice, which does no harm: the count is only compared with zero.
            if (entry->ifa_addr == nullptr ||
                (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
                continue;
            const bool up = (entry->ifa_flags & IFF_UP) != 0;
            const bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            if (up && !loopback)
                ++upInterfaces;
            out << "  " << entry->ifa_name << ": " << AddressText(entry->ifa_addr) << (up ? " up" : " down")
                << (loopback ? " loopback" : "") << "\n";
        }
        freeifaddrs(list);
    } else {
        out << "  (interfaces not readable)\n";
    }
    int routes = 0;
    out << "Routing table:\n";
    AppendFile(out, "/proc/net/route", nullptr, routes);
    int nameServers = 0;
    out << "Name servers:\n";
    AppendFile(out, "/etc/resolv.conf", "nameserver", nameServers);

    out << "Problems:\n";
    if (upInterfaces == 0)
        out << "  no network interface other than loopback is up\n";
    // AppendFile counts the table's header line too: 1 means a header without routes, 0 a file
    // that could not be read or was empty.
    if (routes <= 1)
        out << "  no route besides the table header\n";
    if (nameServers == 0)
        out << "  no name server configured\n";
    if (upInterfaces != 0 && routes > 1 && nameServers != 0)
        out << "  none found\n";
    return hv::common::String(out.str());
}

} // namespace hv::clientbox
