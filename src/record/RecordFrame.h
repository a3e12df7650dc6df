#pragma once

#include <cstdint>

class CAviWriter;
class CVideoCompressor;

// One frame of a recording or clip: compresses it (bound: the raw size
// × 10 / 8) and, when data came, writes it and its time text. True when both
// samples were written.
bool RecordFrame(CVideoCompressor& compressor, CAviWriter& writer, const uint8_t* pixels,
                 const char* timeText);
