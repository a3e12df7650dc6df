#pragma once

#include <cstdint>

#include "base/CStr.h"

struct CaptureCounters;

// One camera's frame counts as the --stats report and the headless status
// line show them: "received R, decoded D[, displayed S], dropped X,
// reconnects K". Received are the packets of a camera with a compressed
// stream of its own, else the frames its backend gave; displayed is left out
// when nothing shows the camera (null).
CStr FrameCountsText(const CaptureCounters& counters, const uint64_t* displayed);
