#pragma once

#include <cstdint>

// Whether an H.264 packet in Annex B form (units after start codes) holds
// a picture or the parameter sets a picture needs. A packet of access unit
// delimiters, SEI or end marks alone is no frame: the demuxer gives one
// when a connection ends just after the next picture's delimiter.
bool H264HoldsPicture(const uint8_t* data, int32_t size);
