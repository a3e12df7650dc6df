#pragma once

#include <netinet/in.h>

#include <vector>

#include "IOnlineCheck.h"
#include "base/CStr.h"

// Online means the kernel's route tables in /proc hold a usable route to
// one of the server's addresses, IPv4 or IPv6: a default route, or the
// route of a local subnet the server is on. Loopback addresses are always
// reachable. A name that does not resolve counts as offline: nothing can
// be sent to it as things are, and dialing may bring the name server.
class CRouteOnlineCheck : public IOnlineCheck {
  public:
    CRouteOnlineCheck(const char* ipv4Table = "/proc/net/route",
                      const char* ipv6Table = "/proc/net/ipv6_route");
    bool isOnline(const char* server) override;

    // The parsers, for the tables' text; an address in network order.
    static bool HasIpv4Route(const char* table, const in_addr& address);
    static bool HasIpv6Route(const char* table, const in6_addr& address);

  private:
    CStr m_ipv4Table;
    CStr m_ipv6Table;
};
