#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestFolders.h"
#include "TestLog.h"
#include "base/FrameTypes.h"
#include "record/CFileOut.h"
#include "record/CRecorder.h"
#include "record/CVideoCompressor.h"
#include "record/IMessageSink.h"

// Counts the recordings that ended by themselves, as a camera window is told.
class CRecordingEndCounter : public IMessageSink {
  public:
    bool postMessage(uint32_t number, uintptr_t, uintptr_t) override {
        if (number == MSG_RECORDING_ENDED)
            ++ended;
        return true;
    }
    std::atomic<int> ended{0};
};

// A 24-bit bottom-up frame header of the camera layout.
BITMAPINFOHEADER FrameHeader(int width, int height);

// Frame n of a moving scene with fine noise, so that every compressor has
// work and quality shows in the size.
std::vector<uint8_t> SyntheticFrame(int width, int height, int n);

// Hands frame n of SyntheticFrame to the recorder with that time text.
RecordedFrame RecordSyntheticFrame(CRecorder& recorder, int width, int height, int n,
                                   const char* timeText);

// A camera's own compressed stream, made by one of our compressors from the
// SyntheticFrame scene, as a network camera hands it over.
class CPacketStream {
  public:
    // compressor: the code to encode with; streamCode: the code the camera
    // gives its stream (FMP4 for MPEG-4 Part 2).
    bool open(FOURCC compressor, FOURCC streamCode, int width, int height);
    // Packet of frame n, a key frame when asked or when the compressor
    // decides; its data stays valid until the next call.
    bool next(int n, bool key, EncodedPacket& out);
    const BITMAPINFOHEADER& frameHeader() const { return m_header; }
    // The frame the last packet was made from.
    const std::vector<uint8_t>& lastFrame() const { return m_frame; }

  private:
    CVideoCompressor m_compressor;
    BITMAPINFOHEADER m_header{};
    FOURCC m_code = 0;
    std::vector<uint8_t> m_frame;
};

// A fresh folder for this process's files, removed with its files at exit.
std::string TempPath(const char* name);

// ffprobe (errors only) with the given options on a file, CSV output
// without section names; rows split into fields.
std::vector<std::vector<std::string>> Ffprobe(const std::string& options, const std::string& path,
                                              int* status = nullptr);

// The text samples of a recording's text stream, in file order.
std::vector<std::string> TextSamples(const std::string& path);

// A decimal field of ffprobe's output; -1 when it holds none ("N/A").
long long ToNumber(const std::string& field);

// Makes writes fail from the failAt-th write on (counting from 1):
// DiskFull fails, with ENOSPC, every write that would grow the file, while
// writes over bytes already there go through, as on a full disk; IoError
// fails only that one write, with EIO.
class CWriteFaults : public IWriteFaults {
  public:
    enum Kind { DiskFull, IoError };
    CWriteFaults(Kind kind, int failAt) : m_kind(kind), m_failAt(failAt) {}
    int beforeWrite(uint64_t offset, size_t size) override;
    void fileCreated() override { m_fileEnd.store(0); }
    int failures() const { return m_failures.load(); }

  private:
    const Kind m_kind;
    const int m_failAt;
    std::atomic<int> m_writes{0};
    std::atomic<int> m_failures{0};
    std::atomic<uint64_t> m_fileEnd{0}; // end of the bytes written so far
};

// Runs fn on a thread of its own and waits at most timeout_ms for it to
// return; false when it did not (the call is then left running).
bool ReturnsWithin(const std::function<void()>& fn, unsigned timeout_ms = 15000);

// Threads of this process with that name, as StartThread names them.
int ThreadsNamed(const char* name);

// Polls every 5 ms for up to timeout_ms until count threads have that name.
bool ThreadCountReaches(const char* name, int count, unsigned timeout_ms = 15000);
inline bool ThreadsEnd(const char* name) {
    return ThreadCountReaches(name, 0);
}
