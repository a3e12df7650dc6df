#pragma once

#include "IOnlineCheck.h"
#include "base/CStr.h"

// Online means a default route is up, IPv4 or IPv6, as the kernel's route
// tables in /proc show them.
class CRouteOnlineCheck : public IOnlineCheck {
  public:
    CRouteOnlineCheck(const char* ipv4Table = "/proc/net/route",
                      const char* ipv6Table = "/proc/net/ipv6_route");
    bool isOnline() override;

    // The parsers, for the tables' text.
    static bool HasIpv4Default(const char* table);
    static bool HasIpv6Default(const char* table);

  private:
    CStr m_ipv4Table;
    CStr m_ipv6Table;
};
