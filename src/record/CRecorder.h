#pragma once

#include <cstdint>

#include "RecordingName.h"
#include "base/CStr.h"
#include "base/FrameTypes.h"

class CAviWriter;
class CVideoCompressor;

// What a recording is made of.
struct RecordingFormat {
    FOURCC code = 0;
    BITMAPINFOHEADER header{}; // of the raw frames
    int32_t fps = 0;
    int32_t quality = 0; // 0...10000
    int32_t bitRate = 0; // bits per second
};

// Camera: its format can not be read (set by the capture device).
enum class RecordingStartError { None, Camera, Compressor, File, Streams };

enum class RecordedFrame {
    Written,
    Skipped, // not compressed (or nothing records): the recording goes on
    Ended,   // a write failed: the recording is over, see takeEndMessage
};

// One recording through a compressor and writer pair. A start that fails
// leaves no file behind; a file close to its index or size limit is
// continued in the next file of the recording's naming rule, at a key
// frame; a write that fails ends the recording with the file complete up to
// its last frame. Start, stop and every failure go to the log. No locks of
// its own: the owner serialises calls.
class CRecorder {
  public:
    CRecorder(CVideoCompressor& compressor, CAviWriter& writer)
        : m_compressor(compressor), m_writer(writer) {}
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;

    // next: names the files that continue the recording; without one a full
    // file ends the recording.
    RecordingStartError start(const char* path, const RecordingFormat& format,
                              const CRecordingNamer& next);
    // Why the last start failed, for the operator.
    const char* startError() const { return m_startError.c_str(); }

    RecordedFrame frame(const uint8_t* pixels, const char* timeText);
    // Ends a running recording; reason goes to the log.
    void stop(const char* reason);
    bool isActive() const { return m_active; }

    // After a frame ended the recording: what the operator is told, once.
    bool takeEndMessage(CStr& out);

  private:
    bool nextFileWanted() const;
    bool continueInNextFile();
    bool openFile(const char* path, CStr& why);
    RecordedFrame endForFailure();
    void finish(const char* reason, bool removeWhenEmpty);

    CVideoCompressor& m_compressor;
    CAviWriter& m_writer;
    bool m_active = false;
    RecordingFormat m_format;
    CRecordingNamer m_next;
    CStr m_startError;
    CStr m_endMessage;
    uint64_t m_framesNotCompressed = 0;
};
