/*
 * Joins compressor and writer for one frame: nothing is written when compression fails, but the
 * time text is still written after a failed video write.
 */
#include "RecordFrame.h"

#include "CAviWriter.h"
#include "CVideoCompressor.h"

bool RecordFrame(CVideoCompressor& compressor, CAviWriter& writer, const uint8_t* pixels,
                 const char* timeText) {
    int32_t size = CVideoCompressor::sizeBound(compressor.inputFormat());
    bool keyFrame = false;
    const uint8_t* data = nullptr;
    if (!compressor.compressFrame(pixels, keyFrame, size, data))
        return false;
    const bool videoWritten = writer.writeVideo(data, size, keyFrame);
    return writer.writeText(timeText) && videoWritten;
}
