#pragma once

#include <vector>

#include "base/CStr.h"

// What dialing needs from the system: the dial-up links that are up and a
// way to run pon and poff. Tests put their own in its place.
class IDialupPlatform {
  public:
    virtual ~IDialupPlatform() = default;
    // The names of the ppp network interfaces that are up.
    virtual std::vector<CStr> upPppInterfaces() = 0;
    // Runs program (looked up on PATH) with one argument, without a shell,
    // and waits for it. False when it cannot start; exitStatus is its exit
    // status, or 128 + the signal that ended it.
    virtual bool runCommand(const char* program, const char* argument, int& exitStatus) = 0;
};
