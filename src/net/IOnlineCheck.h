#pragma once

// Whether a network route to a job's server exists. Tests put their own in
// its place.
class IOnlineCheck {
  public:
    virtual ~IOnlineCheck() = default;
    // server: a host name or address, as the settings give it.
    virtual bool isOnline(const char* server) = 0;
};
