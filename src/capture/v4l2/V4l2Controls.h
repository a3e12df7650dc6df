#pragma once

#include <cstdint>

#include "IV4l2Io.h"
#include "capture/CaptureTypes.h"

// The eleven picture properties on V4L2 controls. A property with an
// automatic control (white balance, gain, exposure, hue) reports and takes
// PROPERTY_FLAG_AUTO through that control. Colour enable is the inverse of
// the colour killer.
bool V4l2GetPropertyRange(IV4l2Io& io, int index, PropertyRange& out);
bool V4l2GetProperty(IV4l2Io& io, int index, int32_t& value, int32_t& flags);
bool V4l2SetProperty(IV4l2Io& io, int index, int32_t value, int32_t flags);
