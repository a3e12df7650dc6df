#pragma once

#include "IDialupPlatform.h"

// pppd's way: links are ppp* interfaces, pon and poff start and stop them.
class CPppPlatform : public IDialupPlatform {
  public:
    std::vector<CStr> upPppInterfaces() override;
    bool runCommand(const char* program, const char* argument, int& exitStatus) override;
};
