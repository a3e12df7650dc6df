#pragma once

#include <atomic>
#include <cstdint>

#include "CAviWriter.h"
#include "CVideoCompressor.h"
#include "IMessageSink.h"
#include "RecordingName.h"
#include "base/CCalledPointer.h"
#include "base/CCriticalSection.h"
#include "base/CStr.h"
#include "base/FrameTypes.h"

// What a recording is made of.
struct RecordingFormat {
    FOURCC code = 0;           // the compressor's; with cameraStream the packets'
    BITMAPINFOHEADER header{}; // of the raw frames; with cameraStream the packets' size
    int32_t fps = 0;
    int32_t quality = 0; // 0...10000
    int32_t bitRate = 0; // bits per second
    // The camera's own packets are written as they come (packet), never
    // compressed again; raw frames are then ignored.
    bool cameraStream = false;
};

// Camera: its format can not be read (set by the capture device).
enum class RecordingStartError { None, Camera, Compressor, File, Streams };

enum class RecordedFrame {
    Written,
    Skipped, // not compressed (or nothing records): the recording goes on
    Ended,   // a write failed: the recording is over, see takeEndMessage
};

// One recording at a time through its own compressor and writer pair. A
// start that fails leaves no file behind; a file close to its index or size
// limit is continued in the next file of the recording's naming rule, at a
// key frame; a write that fails ends the recording with the file complete
// up to its last frame. Start, stop and every failure go to the log.
// start and stop run on one thread (the camera window's), frame on another
// (the frame thread): the recording lock is held across each, so a stop
// waits for a frame being written and never closes the file under it.
class CRecorder {
  public:
    explicit CRecorder(const AviWriterLimits& limits = AviWriterLimits()) : m_writer(limits) {}
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;
    ~CRecorder();

    // next: names the files that continue the recording; without one a full
    // file ends the recording. Any recording running is stopped first.
    RecordingStartError start(const char* path, const RecordingFormat& format,
                              const CRecordingNamer& next);
    // Why the last start failed, for the operator. The starting thread only.
    const char* startError() const { return m_startError.c_str(); }

    // Compresses and writes one raw frame with its time text. A frame of
    // another size than the recording's is skipped. When the frame ends the
    // recording, the events sink is told (MSG_RECORDING_ENDED).
    RecordedFrame frame(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                        const char* timeText);
    // Writes one packet of the camera's own stream with its time text while
    // a camera-stream recording runs, from the first key frame on. A packet
    // of another code or size than the recording's (the camera's stream
    // changed) goes on in the next file from its first key frame, as a full
    // file does; without a next name it ends the recording, as a failed
    // write does.
    RecordedFrame packet(const EncodedPacket& packet, const char* timeText);
    // The camera's stream broke off: the recording goes on at the next key
    // frame, as a decoder needs after a gap.
    void streamInterrupted();
    // Clears the recording flag, then ends a running recording under the
    // lock; reason goes to the log.
    void stop(const char* reason);
    // Read without the lock, as a hint: a frame that finds it set still
    // checks under the lock.
    bool isRecording() const { return m_recording.load(); }
    // Same hint, for a recording of the camera's own packets.
    bool isRecordingStream() const { return m_recordingStream.load(); }

    // Any thread: the next frame ends the recording cleanly, as its disk is
    // almost full (MSG_RECORDING_ENDED with RECORDING_ENDED_DISK_FULL).
    void askToEnd() { m_endAsked.store(true); }

    // After a frame ended the recording: what the operator is told, once.
    bool takeEndMessage(CStr& out);
    // Told when a recording ends by itself; may be null. The sink set
    // before is no longer called once this returns.
    void setEvents(IMessageSink* events) { m_events.set(events); }
    // Index and size limits of the next recording's files; false while one runs.
    bool setLimits(const AviWriterLimits& limits);
    // Makes the file writes fail as a test asks.
    void setWriteFaults(IWriteFaults* faults);

  private:
    bool openCompressor(const RecordingFormat& format);
    void closeCompressor();
    const uint8_t* videoFormat(int32_t& size) const;
    FOURCC videoCode() const;
    void logStart(const char* path, const RecordingFormat& format);
    RecordedFrame writePacket(const EncodedPacket& packet, const char* timeText);
    bool fitsStream(const EncodedPacket& packet) const;
    static CStr streamChange(const EncodedPacket& packet);
    RecordedFrame followStreamChange(const EncodedPacket& packet, const char* timeText);
    RecordedFrame endForStreamChange(const EncodedPacket& packet);
    RecordedFrame reportEnd(RecordedFrame result);
    bool nextFileWanted() const;
    // Closes the file and goes on in path; why the file ended goes to the log.
    bool continueInNextFile(const CStr& path, const char* why);
    bool openFile(const char* path, CStr& why);
    RecordedFrame compressAndWrite(const uint8_t* pixels, const char* timeText);
    RecordedFrame endForFailure();
    RecordedFrame endForFullDisk();
    void finish(const char* reason, bool removeWhenEmpty);

    CCriticalSection m_lock;
    CVideoCompressor m_compressor;              // guarded by m_lock
    CAviWriter m_writer;                        // guarded by m_lock
    bool m_active = false;                      // guarded by m_lock: a file is open
    std::atomic<bool> m_recording{false};       // set under m_lock, cleared before taking it
    std::atomic<bool> m_recordingStream{false}; // same, for a camera-stream recording
    CCalledPointer<IMessageSink> m_events;      // set by the window, called by frame()
    std::atomic<bool> m_endAsked{false};        // set by askToEnd, cleared by start under m_lock
    uintptr_t m_endKind = 0;                    // guarded by m_lock: how the last frame ended it
    RecordingFormat m_format;                   // guarded by m_lock
    CRecordingNamer m_next;                     // guarded by m_lock
    CStr m_startError;                          // the starting thread only
    CStr m_endMessage;                          // guarded by m_lock
    uint64_t m_framesNotCompressed = 0;         // guarded by m_lock
    BITMAPINFOHEADER m_streamFormat{};          // guarded by m_lock: with cameraStream
    bool m_waitKeyFrame = false;                // guarded by m_lock
};
