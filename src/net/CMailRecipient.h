#pragma once

#include "base/CObject.h"
#include "base/CStr.h"

// One recipient of a mail: the address trimmed and lower-cased, and the
// display name (empty when none was given).
class CMailRecipient : public CObject {
  public:
    CMailRecipient(const char* address, const char* name) : address(address), name(name) {}

    CStr address;
    CStr name;
};
