#include "CRouteOnlineCheck.h"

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
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, n);
        fclose(file);
    }
    return text;
}

bool IsUsable(unsigned flags) {
    return (flags & kRouteUp) && !(flags & kRouteReject);
}

} // namespace

CRouteOnlineCheck::CRouteOnlineCheck(const char* ipv4Table, const char* ipv6Table)
    : m_ipv4Table(ipv4Table), m_ipv6Table(ipv6Table) {}

bool CRouteOnlineCheck::isOnline() {
    return HasIpv4Default(ReadTable(m_ipv4Table.c_str()).c_str()) ||
           HasIpv6Default(ReadTable(m_ipv6Table.c_str()).c_str());
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hex fields)
bool CRouteOnlineCheck::HasIpv4Default(const char* table) {
    const char* line = strchr(table, '\n'); // the header
    while (line && *++line) {
        char iface[64];
        unsigned destination = 1, gateway = 0, flags = 0, refs = 0, use = 0, metric = 0, mask = 1;
        if (sscanf(line, "%63s %x %x %x %u %u %u %x", iface, &destination, &gateway, &flags, &refs,
                   &use, &metric, &mask) == 8 &&
            destination == 0 && mask == 0 && IsUsable(flags))
            return true;
        line = strchr(line, '\n');
    }
    return false;
}

// destination prefix-length source source-length next-hop metric refs use flags device
bool CRouteOnlineCheck::HasIpv6Default(const char* table) {
    for (const char* line = table; line && *line;
         line = strchr(line, '\n'), line = line ? line + 1 : nullptr) {
        char destination[33], source[33], hop[33], device[64];
        unsigned length = 1, sourceLength = 0, metric = 0, refs = 0, use = 0, flags = 0;
        if (sscanf(line, "%32s %x %32s %x %32s %x %x %x %x %63s", destination, &length, source,
                   &sourceLength, hop, &metric, &refs, &use, &flags, device) == 10 &&
            length == 0 && strspn(destination, "0") == 32 && strcmp(device, "lo") != 0 &&
            IsUsable(flags))
            return true;
    }
    return false;
}
