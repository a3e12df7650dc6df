#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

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
        const uint8_t* pixels = nullptr; // the frame, or null when nobody wants it
        int32_t length = 0;
        BITMAPINFOHEADER header{};
        // The display's picture when it asked for one: previewWidth x
        // previewHeight display colours, then (without the frame) the
        // frame's top topRows rows in the frame layout.
        const uint8_t* preview = nullptr;
        int32_t previewWidth = 0;
        int32_t previewHeight = 0;
        int32_t topRows = 0;
        // The frame at half size (HalfFrameHeader of header) when it was
        // asked for without the frame and the writer made it.
        const uint8_t* half = nullptr;
        int32_t halfLength = 0;
        bool halfIsYuv = false; // half holds HalfYuvPlanes, not the frame layout
    };

    explicit CSampleExchange(int32_t capacity);
    CSampleExchange(const CSampleExchange&) = delete;
    CSampleExchange& operator=(const CSampleExchange&) = delete;

    // Grows the buffer to at least bytes; only while no streaming thread
    // or frame thread uses it.
    bool reserve(int32_t bytes);
    int32_t capacity() const { return m_capacity; }

    // Streaming thread: lets writer fill the buffer with a sample of header's
    // format. False (dropped) when the sample is not a 24-bit frame, does not
    // fit, the writer gives nothing, or the buffer is being filled or
    // processed.
    // Without the whole frame and a picture the writer is not asked: the
    // frame thread gets the frame's header and time with null pixels. A
    // display's picture the writer cannot make is left out; without the
    // frame, the frame is written instead. A frame the writer cannot write
    // whole leaves the display's picture alone, with the frame's top rows.
    // A half-size frame asked for without the whole one that the writer
    // cannot make gives the whole frame instead; beside the whole one it
    // comes only in YUV planes (writeHalfYuv), and not at all without them.
    bool fill(const BITMAPINFOHEADER& header, ISampleWriter& writer,
              const SampleWant& want = SampleWant());

    // Frame thread: the ready sample, now Busy; null when none is ready.
    const Sample* take();
    // Frame thread, while it holds the sample: the frame's buffer goes to
    // other and other's becomes the one the next sample is written into, so
    // a frame is kept without a copy. The sample's pixels point into other
    // from then on. False, nothing exchanged, when other is smaller.
    bool handOver(CByteBuffer& other);
    // Frame thread: done with the sample from take.
    void release();
    // Frame thread, at its start: forgets a sample an earlier thread left.
    void reset() { m_state.store(Free); }

    State state() const { return static_cast<State>(m_state.load()); }

  private:
    bool claimForFilling();
    bool writeWhole(ISampleWriter& writer);
    bool writePreview(ISampleWriter& writer, const SampleWant& want, int32_t topRows);
    bool writeHalf(ISampleWriter& writer, bool planesOnly);

    CByteBuffer m_buffer; // owned as the state says; exchanged only by handOver
    // The least the buffer holds, whichever it is: set only while no
    // streaming thread or frame thread runs.
    int32_t m_capacity = 0;
    // Owned as the state says; grown by the streaming thread while it fills.
    std::vector<uint8_t> m_previewBuffer;
    std::vector<uint8_t> m_halfBuffer; // the same
    Sample m_sample;                   // owned as the state says
    std::atomic<int> m_state{Free};
};
