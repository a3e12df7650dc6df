#pragma once

#include "base/CByteBuffer.h"
#include "base/CObject.h"
#include "base/CStr.h"

// One attached file: its bytes, replaced by their base64 text at the first
// compose (encoded then true), and the lower-cased path and shown name.
class CMailAttachment : public CObject {
  public:
    CByteBuffer content;
    CStr name;
    CStr path;
    bool encoded = false;
};
