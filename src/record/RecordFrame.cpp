#include "RecordFrame.h"

#include "CAviWriter.h"
#include "CVideoCompressor.h"

bool RecordFrame(CVideoCompressor& compressor, CAviWriter& writer, const uint8_t* pixels,
                 const char* timeText) {
    const BITMAPINFOHEADER& input = compressor.inputFormat();
    int32_t size = BitmapStride(input.biWidth, 24) * input.biHeight * 10 / 8;
    bool keyFrame = false;
    const uint8_t* data = nullptr;
    if (!compressor.compressFrame(pixels, keyFrame, size, data))
        return false;
    const bool videoWritten = writer.writeVideo(data, size, keyFrame);
    return writer.writeText(timeText) && videoWritten;
}
