#pragma once

// Whether a network route to the servers exists. Tests put their own in
// its place.
class IOnlineCheck {
  public:
    virtual ~IOnlineCheck() = default;
    virtual bool isOnline() = 0;
};
