#pragma once

#include <cstdint>
#include <vector>

#include "CAviStreamIndex.h"
#include "CFileOut.h"
#include "base/CStr.h"

// Writes an AVI file with a compressed video stream and a text stream that
// carries the time text of every video frame ("txts"/"DRAW", 60 positions a
// second). Files of any size stay valid (OpenDML, RIFF segments of 1 GiB),
// and the index and header sizes on disk are brought up to date at least
// once a second, so a recording cut off by a crash or power cut plays up to
// about its last second. No locks of its own: the owner serialises calls.
struct AviWriterLimits {
    AviIndexLimits index;
    // A file past this size asks to be continued in the next one; 0: no limit.
    uint64_t fileBytes = 0;
};

class CAviWriter {
  public:
    static constexpr uint32_t kTextRate = 60;
    static constexpr uint64_t kSegmentBytes = 1ull << 30;
    static constexpr int64_t kFlushInterval_ms = 1000;

    explicit CAviWriter(const AviWriterLimits& limits = AviWriterLimits()) : m_limits(limits) {}
    // For the next file; false while a file is open.
    bool setLimits(const AviWriterLimits& limits);
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;
    ~CAviWriter();

    bool openFile(const char* path);
    // format: the compressor's output format (a bitmap header and any codec
    // data after it, formatSize bytes). Only once per file.
    bool createStreams(const void* format, int32_t formatSize, FOURCC code, int32_t fps,
                       int32_t quality);
    bool writeVideo(const void* data, int32_t size, bool keyFrame);
    // Writes text with its terminating zero at position n * 60 / fps, filling
    // the positions between with empty samples so the text keeps in step.
    bool writeText(const char* text);
    // Brings the index and the header sizes on disk up to date.
    bool flush();
    bool close();

    // True once the file comes close to what its indexes or the size limit
    // allow: a recording goes on in a new file (a few more samples still fit).
    bool nearLimit() const;
    // Why the last operation failed ("No space left on device", ...) and its
    // errno (0 when no system call failed).
    const char* lastError() const { return m_error.c_str(); }
    int lastErrno() const { return m_errno; }
    void setWriteFaults(IWriteFaults* faults) { m_file.setWriteFaults(faults); }

    bool isOpen() const { return m_file.isOpen(); }
    bool hasStreams() const { return m_hasStreams; }
    int32_t videoFrames() const { return m_videoFrames; }
    int32_t textSamples() const { return m_textSamples; }
    const char* fileName() const { return m_fileName.c_str(); }

  private:
    enum Stream { kVideo = 0, kText = 1 };
    // File offsets of the header fields that grow with the file.
    struct HeaderFields {
        uint64_t totalFramesPos = 0;
        uint64_t streamLengthPos[2] = {0, 0};
        uint64_t odmlFramesPos = 0;
        uint64_t moviListPos = 0; // of the first 'movi' list
    };

    std::vector<uint8_t> buildHeader(const uint8_t* format, uint32_t formatSize, FOURCC code,
                                     int32_t fps, int32_t quality);
    bool writeSample(Stream stream, const void* data, uint32_t size, bool key);
    bool makeSegmentRoom(uint32_t size);
    bool startSegment();
    bool writeOldIndex();
    bool writeHeaderSizes();
    bool writeSizeAt(uint64_t offset, uint64_t value);
    void flushWhenDue();
    bool fail(const char* what);
    bool failWithReason(const char* what, int error, const char* reason);
    void reset();

    AviWriterLimits m_limits;

    CFileOut m_file;
    bool m_hasStreams = false;
    int32_t m_textSamples = 0;
    CStr m_fileName;
    int32_t m_videoFrames = 0;
    int32_t m_fps = 0;

    CAviStreamIndex m_index[2];
    HeaderFields m_fields;
    uint64_t m_end = 0;     // end of what was written successfully
    uint64_t m_riffPos = 0; // 'RIFF' of the current segment
    uint64_t m_moviPos = 0; // 'movi' code of the current segment
    int m_segment = 0;      // 0: the 'AVI ' segment, then 'AVIX'
    uint32_t m_firstSegmentFrames = 0;
    std::vector<AviOldIndexEntry> m_oldIndex; // samples of the first segment
    uint64_t m_oldIndexPos = 0;               // 'idx1' once written
    int64_t m_lastFlush_ms = 0;
    int m_flushErrno = 0; // a due flush failed: later samples are refused
    CStr m_error;
    int m_errno = 0;
};
