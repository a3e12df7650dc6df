#pragma once

#include <atomic>
#include <cstdint>

#include "ICaptureBackend.h"
#include "base/CByteBuffer.h"
#include "base/FrameTypes.h"

// The one sample buffer between a camera's streaming thread and its frame
// thread. Whoever moves the state to Filling (streaming thread) or Busy
// (frame thread) owns the buffer, its length and header until it moves the
// state on. A ready sample not yet taken is replaced by a newer one; a
// sample that arrives while one is filled or processed is dropped, so the
// preview never lags behind the camera.
class CSampleExchange {
  public:
    enum State : int { Free, Filling, Ready, Busy };

    // What the frame thread holds between take and release.
    struct Sample {
        const uint8_t* pixels = nullptr;
        int32_t length = 0;
        BITMAPINFOHEADER header{};
    };

    explicit CSampleExchange(int32_t capacity);
    CSampleExchange(const CSampleExchange&) = delete;
    CSampleExchange& operator=(const CSampleExchange&) = delete;

    // Grows the buffer to at least bytes; only while no streaming thread
    // or frame thread uses it.
    bool reserve(int32_t bytes);
    int32_t capacity() const { return m_buffer.capacity(); }

    // Streaming thread: lets writer fill the buffer with a sample of header's
    // format. False (dropped) when the sample is not a 24-bit frame, does not
    // fit, the writer gives nothing, or the buffer is being filled or
    // processed.
    // Without pixels the writer is not asked: the frame thread gets the
    // frame's header and time with null pixels (nobody looks at the picture).
    bool fill(const BITMAPINFOHEADER& header, ISampleWriter& writer, bool withPixels = true);

    // Frame thread: the ready sample, now Busy; null when none is ready.
    const Sample* take();
    // Frame thread: done with the sample from take.
    void release();
    // Frame thread, at its start: forgets a sample an earlier thread left.
    void reset() { m_state.store(Free); }

    State state() const { return static_cast<State>(m_state.load()); }

  private:
    bool claimForFilling();

    CByteBuffer m_buffer; // owned as the state says; resized only by reserve
    Sample m_sample;      // owned as the state says
    std::atomic<int> m_state{Free};
};
