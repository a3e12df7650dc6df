#pragma once

#include <cstdint>
#include <vector>

#include "CCompressorInfo.h"
#include "base/CStr.h"
#include "base/FrameTypes.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct CompressorEntry;

// Compresses a sequence of frames (24-bit BGR, rows bottom-up and padded to
// 4 bytes) with one of the machine's compressors. No locks of its own.
class CVideoCompressor {
  public:
    CVideoCompressor();
    CVideoCompressor(const CVideoCompressor&) = delete;
    CVideoCompressor& operator=(const CVideoCompressor&) = delete;
    ~CVideoCompressor();

    // The largest compressed frame a recording takes: 125% of the raw frame.
    static int32_t sizeBound(const BITMAPINFOHEADER& input);

    // Appends every compressor that can be opened; true when any was appended.
    static bool listCompressors(std::vector<CCompressorInfo>& list);

    // quality 0...10000, below 1 the compressor's default; bitRate in bits
    // per second (kept as the data rate; the quality decides the size).
    // Refuses an input the compressor cannot make decodable frames of.
    bool open(FOURCC code, const BITMAPINFOHEADER& input, int quality, int bitRate);
    // Opens the first compressor whose description contains name (any case).
    bool openByName(const BITMAPINFOHEADER& input, int quality, int bitRate, const char* name);
    bool beginSequence();
    // In: size = the largest acceptable result, keyFrame = ask for a key
    // frame. Out: data (valid until the next call), its size, whether it is
    // a key frame. False when closed or no data came; a result above the
    // bound is dropped and the next frame becomes a key frame.
    bool compressFrame(const uint8_t* pixels, bool& keyFrame, int32_t& size, const uint8_t*& data);
    bool endSequence();
    void close();

    bool isOpen() const { return m_ctx != nullptr; }
    const BITMAPINFOHEADER& inputFormat() const { return m_input; }
    const uint8_t* outputFormat() const { return m_output.data(); }
    int32_t outputFormatSize() const { return static_cast<int32_t>(m_output.size()); }
    FOURCC fourcc() const { return m_fourcc; }
    const char* description() const { return m_description.c_str(); }
    int quality() const { return m_quality; }
    int keyFrameRate() const { return m_keyFrameRate; }
    int dataRate() const { return m_dataRate; }
    // Why the last open or compression failed, for the operator and the log.
    const char* lastError() const { return m_error.c_str(); }

  private:
    bool openEncoder(const CompressorEntry& entry, int quality);
    bool reopen(const CompressorEntry& entry, int quality);
    bool makesDecodableFrames();
    bool decodes(const uint8_t* data, int32_t size);
    void buildOutputFormat();
    bool convert(const uint8_t* pixels);
    bool failOpen(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool failLibav(const char* what, int error);

    BITMAPINFOHEADER m_input{};
    std::vector<uint8_t> m_output;
    AVCodecContext* m_ctx = nullptr;
    CStr m_description;
    // Sequence state.
    FOURCC m_fourcc = 0;
    int m_keyFrameRate = 0;
    int m_dataRate = 0; // bit rate / 1000
    int m_quality = 0;
    bool m_inSequence = false;
    bool m_forceKeyFrame = false;
    int64_t m_nextPts = 0;
    SwsContext* m_sws = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    CStr m_error;
};
