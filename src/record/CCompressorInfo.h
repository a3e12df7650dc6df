#pragma once

#include <cstdint>

#include "base/FrameTypes.h"

// One installed video compressor, as the "Driver:" list and the choice by
// description see it.
struct CCompressorInfo {
    FOURCC type = 0;    // always "vidc"
    FOURCC handler = 0; // the four-character code written into AVI files
    uint32_t flags = 0;
    uint32_t version = 0;
    char name[16] = {};
    char description[128] = {};
    char driver[128] = {}; // the libavcodec encoder behind it
};
