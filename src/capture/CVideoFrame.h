#pragma once

#include "base/CByteBuffer.h"
#include "base/CObject.h"
#include "base/FrameTypes.h"

// A frame record: pixel bytes in the frame layout, local capture time and
// the bitmap header of the pixels.
class CVideoFrame : public CObject {
  public:
    CVideoFrame();
    CByteBuffer pixels;
    SYSTEMTIME time;
    BITMAPINFOHEADER header;
};
