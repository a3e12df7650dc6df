#pragma once

#include "base/CByteBuffer.h"
#include "base/CObject.h"
#include "base/CStr.h"

// One attached file: its bytes, and the lower-cased path and shown name.
// The bytes stay as read; compose encodes them straight into the message.
class CMailAttachment : public CObject {
  public:
    CByteBuffer content;
    CStr name;
    CStr path;
};
