/*
 * Decides whether a server can be reached by resolving its name and looking for a route to one of
 * the addresses, without sending anything to the server itself. isOnline reads both route tables
 * as text once per call and hands them to the parser of each address's family. The parsers work on
 * plain text and keep no state. A table that cannot be read is empty text and so holds no route.
 */
#include "CRouteOnlineCheck.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr unsigned kRouteUp = 0x0001;     // RTF_UP
constexpr unsigned kRouteReject = 0x0200; // RTF_REJECT: an unreachable route

std::string ReadTable(const char* path) {
    std::string text;
    if (FILE* file = fopen(path, "r")) {
        char chunk[4096];
        size_t n;
        // Files in /proc report no useful size, so the text is read in chunks until nothing more
        // comes.
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, n);
        fclose(file);
    }
    return text;
}

bool IsUsable(unsigned flags) {
    return (flags & kRouteUp) && !(flags & kRouteReject);
}

bool IsLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    return address->sa_family == AF_INET6 &&
           IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
}

// 32 hex digits into 16 bytes, as the IPv6 table writes addresses.
bool ParseIpv6(const char* hex, uint8_t (&bytes)[16]) {
    // The exact length must be known first, as the loop reads at offsets up to 30.
    if (strlen(hex) != 32)
        return false;
    for (int i = 0; i < 16; ++i) {
        unsigned byte = 0;
        if (sscanf(hex + 2 * i, "%2x", &byte) != 1)
            return false;
        bytes[i] = static_cast<uint8_t>(byte);
    }
    return true;
}

bool PrefixMatches(const uint8_t (&prefix)[16], unsigned length, const in6_addr& address) {
    // A length over 128 would index past the 16 bytes. Length 0 compares nothing and matches every
    // address, which is how a default route fits.
    if (length > 128)
        return false;
    for (unsigned bit = 0; bit < length; ++bit) {
        // Bits count from the top of each byte: bit 9 lies in byte 1 under mask 0x40.
        const unsigned mask = 0x80u >> (bit % 8);
        if ((prefix[bit / 8] & mask) != (address.s6_addr[bit / 8] & mask))
            return false;
    }
    return true;
}

} // namespace

CRouteOnlineCheck::CRouteOnlineCheck(const char* ipv4Table, const char* ipv6Table)
    : m_ipv4Table(ipv4Table), m_ipv6Table(ipv6Table) {}

bool CRouteOnlineCheck::isOnline(const char* server) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With one socket type given, getaddrinfo does not repeat each address for every type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (!server || !*server || getaddrinfo(server, nullptr, &hints, &found) != 0)
        return false;
    const std::string ipv4 = ReadTable(m_ipv4Table.c_str());
    const std::string ipv6 = ReadTable(m_ipv6Table.c_str());
    bool routed = false;
    for (const addrinfo* a = found; a && !routed; a = a->ai_next) {
        if (IsLoopback(a->ai_addr))
            routed = true;
        else if (a->ai_family == AF_INET)
            routed = HasIpv4Route(ipv4.c_str(),
                                  reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
        else if (a->ai_family == AF_INET6)
            routed = HasIpv6Route(ipv6.c_str(),
                                  reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
    }
    freeaddrinfo(found);
    return routed;
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hex fields,
// the addresses as the machine holds them in memory)
bool CRouteOnlineCheck::HasIpv4Route(const char* table, const in_addr& address) {
    const char* line = strchr(table, '\n'); // the header
    // Steps over the line break and stops at the end of the text. A table without any line break
    // has only a header and gives no route.
    while (line && *++line) {
        char iface[64];
        unsigned destination = 1, gateway = 0, flags = 0, refs = 0, use = 0, metric = 0, mask = 1;
        if (sscanf(line, "%63s %x %x %x %u %u %u %x", iface, &destination, &gateway, &flags, &refs,
                   &use, &metric, &mask) == 8 &&
            (address.s_addr & mask) == destination && IsUsable(flags))
            return true;
        line = strchr(line, '\n');
    }
    return false;
}

// destination prefix-length source source-length next-hop metric refs use flags device
bool CRouteOnlineCheck::HasIpv6Route(const char* table, const in6_addr& address) {
    for (const char* line = table; line && *line;
         line = strchr(line, '\n'), line = line ? line + 1 : nullptr) {
        // The field widths in the sscanf below are one less than these sizes, leaving room for the
        // terminator.
        char destination[33], source[33], hop[33], device[64];
        unsigned length = 1, sourceLength = 0, metric = 0, refs = 0, use = 0, flags = 0;
        uint8_t prefix[16];
        // All ten fields must be there before any is used. Routes on the loopback device do not
        // count, as they lead to no other machine.
        if (sscanf(line, "%32s %x %32s %x %32s %x %x %x %x %63s", destination, &length, source,
                   &sourceLength, hop, &metric, &refs, &use, &flags, device) == 10 &&
            ParseIpv6(destination, prefix) && PrefixMatches(prefix, length, address) &&
            strcmp(device, "lo") != 0 && IsUsable(flags))
            return true;
    }
    return false;
}
