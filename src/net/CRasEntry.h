#pragma once

#include "base/CObject.h"
#include "base/CStr.h"

// One dial-up connection the operator can choose: a pppd peer.
class CRasEntry : public CObject {
  public:
    explicit CRasEntry(const char* name) : name(name) {}

    CStr name;
};
