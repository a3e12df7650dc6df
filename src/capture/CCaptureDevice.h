#pragma once

#include <atomic>
#include <cstdint>

#include "CFrameThread.h"
#include "CPreviewRenderer.h"
#include "CSampleExchange.h"
#include "CVideoFrame.h"
#include "ICaptureBackend.h"
#include "base/CCalledPointer.h"
#include "base/CCriticalSection.h"
#include "base/CLockedList.h"
#include "base/CStr.h"
#include "base/Thread.h"
#include "record/CRecorder.h"
#include "record/IMessageSink.h"

class CTestCamera;

// Tells the frame thread whether the camera's motion detector runs and
// wants a frame; the motion alarm implements it.
class IDetectorStatus {
  public:
    virtual bool detectorRunning() const = 0;
    // Frame thread, once per frame: true when the frame at hand goes into
    // the latest-frame slot, using the request up. A running detector that
    // says nothing more gets every frame.
    virtual bool takeFrameRequest() { return detectorRunning(); }
    // Streaming thread: whether the next frame will be taken, without using
    // the request up.
    virtual bool frameRequested() { return detectorRunning(); }
    // Streaming thread: whether the seconds before an event are kept, for
    // which every frame is wanted, at half size where nobody wants it whole.
    virtual bool keepsRecentFrames() { return false; }
    // Frame thread, each frame with its whole or its half-size picture,
    // before it may leave for the latest-frame slot.
    virtual void offerRecent(const CSampleExchange::Sample& /*sample*/,
                             const SYSTEMTIME& /*time*/) {}

  protected:
    ~IDetectorStatus() = default;
};

// Per-camera frame counts for the status display and benchmarks.
struct CaptureCounters {
    std::atomic<uint64_t> delivered{0};    // samples placed in the sample buffer
    std::atomic<uint64_t> dropped{0};      // samples refused (busy, no frame thread, too large)
    std::atomic<uint64_t> processed{0};    // frames the frame thread finished
    std::atomic<uint64_t> decoded{0};      // samples the backend offered (delivered or dropped)
    std::atomic<uint64_t> reconnects{0};   // times a lost stream came back
    std::atomic<uint64_t> received{0};     // packets of the camera's own compressed stream
    std::atomic<uint64_t> latestStored{0}; // frames copied into the latest-frame slot
    // Packets of the camera's own stream a recording wrote, and those
    // offered to it from the first written one on (the ones before wait for
    // a key frame).
    std::atomic<uint64_t> recordedPackets{0};
    std::atomic<uint64_t> offeredPackets{0};
    // Full-size pictures a re-encoded recording wrote, of a camera whose
    // frames come from a smaller stream.
    std::atomic<uint64_t> recordedFullFrames{0};
};

// One opened camera: its capture backend, the sample exchange between the
// streaming thread and the frame thread, the latest-frame slot, the preview
// renderer and the recorder. Created on the heap; all operations except
// takeLatest, latestTime and the sample path run on the user-interface
// thread.
class CCaptureDevice final : private ISampleSink, private IFrameHost {
  public:
    CCaptureDevice();
    ~CCaptureDevice();
    CCaptureDevice(const CCaptureDevice&) = delete;
    CCaptureDevice& operator=(const CCaptureDevice&) = delete;

    // Appends one CCameraEntry per video input device; false when there is none.
    static bool enumerateDevices(CLockedList& list);

    // The index-th camera of the machine (CCaptureService's order).
    bool open(int index);
    // A backend opened elsewhere; the device owns it from here on, also when
    // the open fails.
    bool open(ICaptureBackend* backend, const char* friendlyName);
    bool attachCanvas(IDisplaySink* canvas);
    bool start();
    bool stop();
    void release();

    bool getFormat(BITMAPINFOHEADER& header, int32_t& fps, int32_t* bitRate = nullptr);
    // The format of a recording (or motion clip) with that compressor code:
    // a camera that gives no rate records at the measured one. False when the
    // camera's format can not be read.
    bool recordingFormat(FOURCC code, int32_t quality_pct, RecordingFormat& format);
    // Bits per second of raw frames of that format, clamped to 32 bits.
    static int32_t bitRateOf(const BITMAPINFOHEADER& header, int32_t fps);
    bool setFormat(const BITMAPINFOHEADER* header, int32_t fps);
    // A camera section's stored format: the current header with that size
    // (image size width x height x 3) at that rate. When the camera gives
    // another format, the log says which. User-interface thread.
    bool setStoredFormat(int32_t width, int32_t height, int32_t fps);
    bool capabilityCount(int& count, int& recordSize);
    bool capability(int index, CaptureCapability& out, int32_t& highestFps, int32_t& lowestFps);
    bool getPropertyRange(int index, PropertyRange& out);
    bool getProperty(int index, int32_t& value, int32_t& flags);
    bool setProperty(int index, int32_t value, int32_t flags);

    // A copy of the latest frame (a snapshot). False when memory runs out.
    bool takeLatest(CVideoFrame& out);
    // The motion detector: the latest frame by exchanging buffers with out,
    // which leaves the slot empty, or as a copy while a snapshot waits for
    // that frame. False, out unchanged, when the slot is empty.
    bool exchangeLatest(CVideoFrame& out);
    // The capture time of the frame in the latest-frame slot, without its pixels.
    void latestTime(SYSTEMTIME& out);
    // Empties the latest-frame slot, so that a detector started afterwards
    // takes its reference from a frame that comes later.
    void forgetLatest();
    bool detectorEnabled() const;
    // Returns once no thread is still inside the alarm set before, which
    // may then be destroyed.
    void setMotionAlarm(IDetectorStatus* alarm) { m_motionAlarm.set(alarm); }

    // Sets the one-shot request and waits, polling every 10 ms, until the
    // frame thread has answered it; false (request withdrawn) after timeout_ms.
    bool waitForFrame(unsigned timeout_ms);

    // Opens the compressor (quality in percent) and the file, then sets the
    // recording flag: from the next frame on the frame thread compresses and
    // writes every frame under the recording lock. A camera that gives no
    // rate records at the measured one. next names the files that continue
    // a recording whose file is full. User-interface thread.
    // kCameraStreamCode records the camera's own packets instead, written on
    // the streaming thread as they arrive (onPacket) from the next key frame;
    // a camera without such a stream records with the first listed compressor.
    // A camera whose frames come from a smaller stream records its full-size
    // pictures, compressed on the streaming thread (onFullFrame).
    bool startRecording(const char* path, FOURCC code, int32_t quality_pct,
                        const CRecordingNamer& next = CRecordingNamer());
    // Why the last startRecording failed. User-interface thread.
    RecordingStartError recordingStartError() const { return m_startError; }
    const char* recordingStartReason() const { return m_startReason.c_str(); }
    bool stopRecording(const char* reason = "stopped");
    // Told (MSG_CAMERA_CONNECTION) when the camera's stream is lost or back;
    // the sink set before is no longer called once this returns.
    void setConnectionEvents(IMessageSink* sink) { m_connectionEvents.set(sink); }
    // False while the backend is trying to get a lost stream back.
    bool isConnected() const { return m_connected.load(); }
    // Which of a camera's two streams are lost ("main stream", "small
    // stream"); null for a camera with one stream or both there.
    // User-interface thread.
    const char* lostStreams() const { return m_backend ? m_backend->lostStreams() : nullptr; }
    // Told (MSG_RECORDING_ENDED) when a recording ends by itself.
    void setRecordingEvents(IMessageSink* sink) { m_recorder.setEvents(sink); }
    // The operator's message of a recording that ended by itself, once.
    bool takeRecordingEnd(CStr& text) { return m_recorder.takeEndMessage(text); }
    // Makes the recording's file writes fail as a test asks.
    void setRecordingWriteFaults(IWriteFaults* faults) { m_recorder.setWriteFaults(faults); }
    // Index and size limits of the next recording's files; false while one runs.
    bool setRecordingLimits(const AviWriterLimits& limits) { return m_recorder.setLimits(limits); }
    bool isRecording() const { return m_recorder.isRecording(); }
    // The camera has a compressed stream of its own that kCameraStreamCode
    // records. User-interface thread.
    bool hasOwnStream();

    CPreviewRenderer& renderer() { return m_renderer; }
    const CaptureCounters& counters() const { return m_counters; }
    // Any thread: frames per second the frame thread has handled since
    // start; 0 before a second of frames was seen.
    int32_t measuredFps() const;
    const char* name() const { return m_name.c_str(); }
    bool isRunning() const { return m_runState.load() == kRunning; }
    // The built-in test camera open(index) found, null for other devices.
    CTestCamera* testCamera() const { return m_testCamera; }

    // One-shot frame request: set by the snapshot command, cleared by the
    // frame thread once the next frame is in the latest-frame slot.
    std::atomic<bool> requestFrame{false};

  private:
    enum : int32_t { kStopped, kRunning };
    static constexpr int32_t kMinSampleBytes = 1048576;

    void onSample(const BITMAPINFOHEADER& header, ISampleWriter& writer) override;
    void onPacket(const EncodedPacket& packet) override;
    void onConnectionChange(bool connected) override;
    bool fullFrameWanted() override;
    void onFullFrame(const BITMAPINFOHEADER& header, ISampleWriter& writer) override;
    // A re-encoded recording runs (a hint, as the recorder's flags are).
    bool reencodes() const { return m_recorder.isRecording() && !m_recorder.isRecordingStream(); }
    // fullSize: the full-size pictures of a camera whose frames are smaller.
    bool makeRecordingFormat(FOURCC code, int32_t quality_pct, bool fullSize,
                             RecordingFormat& format);
    // Streaming thread: what of the next picture the frame thread will use.
    SampleWant sampleWanted() override;
    // Asks the motion alarm, if one is set, while holding it.
    bool detectorAsks(bool (IDetectorStatus::*question)());
    void setFrameThreadId(uint32_t id) override { m_frameThreadId.store(id); }
    bool keepsRunning() const override { return m_runState.load() == kRunning; }
    bool readFormat() override;
    void offerLatest(const CSampleExchange::Sample& sample, const SYSTEMTIME& time) override;
    void frameProcessed() override;
    // Frame thread: the held sample's frame (at most its image size) into the
    // latest-frame slot, kept for a snapshot when one asked for it.
    void storeLatest(const CSampleExchange::Sample& sample, const SYSTEMTIME& time,
                     bool forSnapshot);
    bool ensureSampleCapacity(int32_t bytes);
    // False, with the start error, when memory for a full-size picture runs out.
    bool reserveFullFrame(const BITMAPINFOHEADER& header);
    void rememberFormat(const BITMAPINFOHEADER& header, int32_t fps);
    int32_t recordingRate(int32_t reportedFps);
    static void frameThreadEntry(void* device);

    CVideoFrame m_latest; // guarded by m_latestLock
    // A snapshot asked for a frame and has not taken it yet: the slot's
    // frame leaves only as a copy. Guarded by m_latestLock.
    bool m_latestForSnapshot = false;
    CCriticalSection m_latestLock;
    CPreviewRenderer m_renderer;          // drawing state used by the frame thread
    ICaptureBackend* m_backend = nullptr; // user-interface thread only
    CTestCamera* m_testCamera = nullptr;  // m_backend when it is a test camera
    CStr m_name;                          // user-interface thread only
    // Written by the user-interface thread, polled by the frame thread.
    std::atomic<int32_t> m_runState{kStopped};
    ThreadHandle m_frameThread{0}; // running mark of the frame thread
    // Written by the frame thread, read by the streaming thread.
    std::atomic<uint32_t> m_frameThreadId{0};
    CCriticalSection m_formatLock;
    BITMAPINFOHEADER m_header;                                    // guarded by m_formatLock
    int32_t m_fps = 10;                                           // guarded by m_formatLock
    CCalledPointer<IDetectorStatus> m_motionAlarm;                // set by the camera window
    CRecorder m_recorder;                                         // has its own lock
    RecordingStartError m_startError = RecordingStartError::None; // user-interface thread only
    CStr m_startReason;                                           // user-interface thread only
    // Frames handled since start and when the first and the last came
    // (steady clock): written by the frame thread, read by the others.
    std::atomic<int64_t> m_rateFirst_ms{0};
    std::atomic<int64_t> m_rateLast_ms{0};
    std::atomic<int64_t> m_rateFrames{0};
    // Handed over by its own state; grown only while no streaming runs.
    CSampleExchange m_samples{kMinSampleBytes};
    CaptureCounters m_counters;
    // Set by open before any thread is started: a re-encoded recording takes
    // the backend's full-size pictures (onFullFrame), never the frames.
    bool m_recordsFullFrames = false;
    // Those pictures, written and recorded on the streaming thread while such
    // a recording runs; grown by startRecording before the first one, the
    // only time it grows (the size stays the backend's).
    CByteBuffer m_fullFrame;
    // Written by the streaming thread, read by any.
    std::atomic<bool> m_connected{true};
    CCalledPointer<IMessageSink> m_connectionEvents; // set by the camera window
};
