#pragma once

#include "base/CObject.h"
#include "base/CStr.h"

// One active dial-up connection. With pppd the handle is the ppp
// interface's name, and so is the entry name, as the link does not tell
// which peer started it.
class CRasConn : public CObject {
  public:
    CRasConn() = default;
    CRasConn(const char* handle, const char* entryName) : handle(handle), entryName(entryName) {}

    CStr handle;
    CStr entryName;
};
