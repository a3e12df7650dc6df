#pragma once

#include <cstdint>

#include "CaptureTypes.h"

// What the frame thread will look at in the next sample.
struct SampleWant {
    bool whole = true; // the frame itself
    // The frame at half its width and height (HalfFrameHeader), for the
    // seconds before an event; beside the frame only as YUV planes.
    bool half = false;
    // A picture for the display alone at this size; 0 for none.
    int32_t width = 0;
    int32_t height = 0;
    // With that picture but without the frame: the frame's own top rows
    // (where the time text goes).
    int32_t topRows = 0;
    // The frame at the camera's full size, when its pictures come smaller
    // (a network camera with a small stream): a snapshot.
    bool full = false;
};

// Fills the sample buffer with one frame in the frame layout. Returns the
// bytes written (at most capacity), 0 when the frame cannot be delivered.
class ISampleWriter {
  public:
    virtual int32_t writeSample(uint8_t* dest, int32_t capacity) = 0;
    // A picture for the display: the frame made width x height in display
    // colours (base/DisplayColour.h, top row first), then the
    // frame's own top topRows rows in the frame layout. The bytes written;
    // 0 when the backend has no cheaper way than the whole frame, which the
    // display then scales itself.
    virtual int32_t writePreview(uint8_t* dest, int32_t capacity, int32_t width, int32_t height,
                                 int32_t topRows) {
        (void)dest, (void)capacity, (void)width, (void)height, (void)topRows;
        return 0;
    }
    // The frame at half its width and height (HalfFrameHeader) in the frame
    // layout. The bytes written; 0 when the backend has no cheaper way than
    // the whole frame, which is then written and halved by whoever keeps it.
    virtual int32_t writeHalf(uint8_t* dest, int32_t capacity) {
        (void)dest, (void)capacity;
        return 0;
    }
    // The same picture as YUV planes (HalfYuvPlanes), for a backend whose
    // decoded pictures are YUV already: no colour conversion on either side
    // of the JPEG. The bytes written; 0 when it has none, and writeHalf is
    // asked instead.
    virtual int32_t writeHalfYuv(uint8_t* dest, int32_t capacity) {
        (void)dest, (void)capacity;
        return 0;
    }

  protected:
    ~ISampleWriter() = default;
};

// Receives every sample on the backend's streaming thread (a network camera
// with a small stream calls it from either of its two).
class ISampleSink {
  public:
    virtual void onSample(const BITMAPINFOHEADER& header, ISampleWriter& writer) = 0;
    // What the next sample is wanted for, asked before it is decoded by a
    // backend that decodes a smaller picture for less. It may change before
    // the sample comes: a writer that then cannot write the whole frame
    // still gives the display's picture.
    virtual SampleWant sampleWanted() { return SampleWant(); }
    // The camera's stream was lost (connected false: the backend is trying
    // to get it back) or is back (true). Only backends that reconnect call it.
    virtual void onConnectionChange(bool connected) { (void)connected; }
    // A packet of the camera's own compressed stream, handed over before the
    // sample decoded from it. Only backends with a compressed stream call it.
    virtual void onPacket(const EncodedPacket& packet) { (void)packet; }
    // A camera whose frames come from a smaller stream (fullFramesApart):
    // whether a recording takes that camera's full-size pictures now, asked
    // before they are decoded.
    virtual bool fullFrameWanted() { return false; }
    // One such picture, of streamFormat's size, on the thread of the stream
    // that has them; the writer's writeSample gives it.
    virtual void onFullFrame(const BITMAPINFOHEADER& header, ISampleWriter& writer) {
        (void)header, (void)writer;
    }

  protected:
    ~ISampleSink() = default;
};

// One opened camera of a capture service. All calls except the sink's come
// from the thread that owns the device; formats change only while stopped.
class ICaptureBackend {
  public:
    virtual ~ICaptureBackend() = default;

    // Starts delivering samples to sink on the backend's own thread.
    virtual bool startStreaming(ISampleSink* sink) = 0;
    // Ends streaming; returns once the sink is no longer called.
    virtual bool stopStreaming() = 0;

    virtual bool getFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) = 0;
    // header null: the camera's default format. The header that results
    // (the device may adjust the size) is read back with getFormat.
    virtual bool setFormat(const BITMAPINFOHEADER* header, int64_t interval_100ns) = 0;

    virtual int capabilityCount() = 0;
    virtual bool capability(int index, CaptureCapability& out) = 0;

    virtual bool getPropertyRange(int index, PropertyRange& out) = 0;
    virtual bool getProperty(int index, int32_t& value, int32_t& flags) = 0;
    virtual bool setProperty(int index, int32_t value, int32_t flags) = 0;

    // The four-character code of the camera's own compressed stream when it
    // can be recorded without re-encoding; false for cameras without one.
    virtual bool streamCode(FOURCC& code) {
        (void)code;
        return false;
    }
    // The size and rate of that compressed stream and of a full-size frame
    // (SampleWant::full); those of getFormat unless the camera's pictures
    // come from a smaller stream of their own.
    virtual bool streamFormat(BITMAPINFOHEADER& header, int64_t& interval_100ns) {
        return getFormat(header, interval_100ns);
    }
    // Which of a camera's two streams are lost, for the operator ("main
    // stream", "small stream"); null for a camera with one stream or when
    // both come. Any thread.
    virtual const char* lostStreams() const { return nullptr; }
    // True when a re-encoded recording is made of the full-size pictures
    // handed over apart (ISampleSink::onFullFrame), not of the frames: a
    // camera whose frames come from a smaller stream. Any thread.
    virtual bool fullFramesApart() const { return false; }
};
