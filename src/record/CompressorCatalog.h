#pragma once

#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "CCompressorInfo.h"
#include "base/CStr.h"

struct AVCodecContext;

// How a compressor's quality 1...10000 reaches its encoder.
enum class QualityScale {
    Qscale,  // fixed quantiser 31 (worst) ... 1 (best)
    Crf,     // x264 constant rate factor 51 (worst) ... 0 (lossless)
    Lossless // nothing to choose
};

struct CompressorEntry {
    CCompressorInfo info;
    AVPixelFormat pixelFormat;
    QualityScale scale;
};

// The entry that records a camera's own compressed stream as it comes. Its
// code is no compressor's: CVideoCompressor never opens it, and only a
// camera that has such a stream is offered it.
inline constexpr FOURCC kCameraStreamCode = MakeFourCC('c', 'a', 'm', 's');
inline constexpr const char* kCameraStreamDescription = "Camera stream (no re-encoding)";
const CCompressorInfo& CameraStreamInfo();
// The code of the index-th item of the "Driver:" list: the installed
// compressors in order, then the camera-stream entry; 0 for no item.
FOURCC ListedCompressorCode(int index);
// The descriptions of that list, in its order (what DRIVER chooses among).
std::vector<CStr> ListedCompressorDescriptions();

// The video stream format of compressed frames of that code and size; any
// codec data follows it in the stream format.
BITMAPINFOHEADER CompressedFormat(FOURCC code, int32_t width, int32_t height, uint16_t bitCount,
                                  int32_t extraBytes);

// The compressors this machine's libavcodec can open, in a fixed order.
// Built once per process (the trial opens take a while).
const std::vector<CompressorEntry>& AvailableCompressors();

// Same, or null when the code is not offered.
const CompressorEntry* FindCompressor(FOURCC code);
// The first whose description contains name, letters compared without case;
// null when none does.
const CompressorEntry* FindCompressorByName(const char* name);

// Settings every compressor shares: one thread, one frame in gives one frame
// out, so sequence compression is synchronous. Before avcodec_open2.
void ConfigureEncoder(AVCodecContext* ctx, const CompressorEntry& entry, int width, int height);

// quality < 1 leaves the encoder's own default. Before avcodec_open2.
void ApplyQuality(AVCodecContext* ctx, QualityScale scale, int quality);
