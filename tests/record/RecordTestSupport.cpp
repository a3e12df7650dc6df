/*
 * Supplies the recording tests with pictures, encoded packets, temporary files, probes of finished
 * files, write failures and thread checks. SyntheticFrame is the common source: CPacketStream
 * encodes its frames and RecordSyntheticFrame passes them to a recorder. Ffprobe and TextSamples
 * read a file back through external tools and turn the output into strings that tests can compare.
 * The waiting helpers are bounded in time, so a hang becomes a failed check.
 */
#include "RecordTestSupport.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "WaitUntil.h"

BITMAPINFOHEADER FrameHeader(int width, int height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // The size covers whole rows of BitmapStride bytes, the same stride SyntheticFrame uses, so
    // header and buffer agree.
    header.biSizeImage = static_cast<uint32_t>(BitmapStride(width, 24) * height);
    return header;
}

std::vector<uint8_t> SyntheticFrame(int width, int height, int n) {
    const int stride = BitmapStride(width, 24);
    std::vector<uint8_t> frame(static_cast<size_t>(stride) * height);
    // The seed depends on n alone, so the same frame number and size give the same bytes on every
    // run. The unsigned arithmetic may wrap without harm.
    uint32_t noise = 12345u + static_cast<uint32_t>(n) * 7919u;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &frame[static_cast<size_t>(y) * stride];
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const bool square = (x - n * 3) % width < width / 4 && y > height / 3 && y < height / 2;
            const int base = square ? 220 : (x + y + n) & 0x7f;
            // No channel overflows its byte: with base at most 220, blue reaches 220 + 15 = 235
            // and green 110 + 15 = 125, while red stays between 35 and 255. Blue and green take
            // their noise from different bits.
            row[3 * x] = static_cast<uint8_t>(base + ((noise >> 16) & 15));
            row[3 * x + 1] = static_cast<uint8_t>(base / 2 + ((noise >> 20) & 15));
            row[3 * x + 2] = static_cast<uint8_t>(255 - base);
        }
    }
    return frame;
}

bool CPacketStream::open(FOURCC compressor, FOURCC streamCode, int width, int height) {
    m_header = FrameHeader(width, height);
    m_code = streamCode;
    return m_compressor.open(compressor, m_header, 8000, 0) && m_compressor.beginSequence();
}

// Needs a successful open first. On failure out is left untouched, though m_frame already holds
// the new picture.
bool CPacketStream::next(int n, bool key, EncodedPacket& out) {
    m_frame = SyntheticFrame(m_header.biWidth, m_header.biHeight, n);
    // Goes in as the room allowed for the packet and comes back as its real length; key is
    // likewise updated to what the compressor chose.
    int32_t size = CVideoCompressor::sizeBound(m_header);
    const uint8_t* data = nullptr;
    if (!m_compressor.compressFrame(m_frame.data(), key, size, data))
        return false;
    out.data = data;
    out.size = size;
    out.keyFrame = key;
    out.code = m_code;
    out.width = m_header.biWidth;
    out.height = m_header.biHeight;
    return true;
}

namespace {

struct TempFolder {
    std::string path;
    TempFolder() {
        // mkdtemp writes the final name into this array, so it must be writable. If it fails, the
        // files go straight into /tmp.
        char pattern[] = "/tmp/ombrel-record-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~TempFolder() {
        // The fallback folder is shared with other programs and must never be removed.
        if (path != "/tmp")
            RunCommand("rm -rf '" + path + "'");
    }
};

} // namespace

RecordedFrame RecordSyntheticFrame(CRecorder& recorder, int width, int height, int n,
                                   const char* timeText) {
    const std::vector<uint8_t> frame = SyntheticFrame(width, height, n);
    return recorder.frame(frame.data(), static_cast<int32_t>(frame.size()),
                          FrameHeader(width, height), timeText);
}

std::string TempPath(const char* name) {
    // Created at the first call and shared by all later ones; its destructor removes the folder at
    // normal process exit.
    static TempFolder folder;
    return folder.path + "/" + name;
}

std::vector<std::vector<std::string>> Ffprobe(const std::string& options, const std::string& path,
                                              int* status) {
    const std::string text =
        RunCommand("ffprobe -v error " + options + " -of csv=p=0 '" + path + "'", status);
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        // An output line "60,60" becomes {"60", "60"}. An empty field between two commas is kept,
        // one after a last comma is not.
        while (std::getline(parts, field, ','))
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::vector<std::string> TextSamples(const std::string& path) {
    const std::string data =
        RunCommand("ffmpeg -v error -i '" + path + "' -map 0:s -c copy -f data -");
    std::vector<std::string> texts;
    // Samples are split at their terminating zero bytes: "a\0b\0" gives "a" and "b". Bytes after
    // the last zero are dropped.
    for (size_t start = 0, end; (end = data.find('\0', start)) != std::string::npos;
         start = end + 1)
        texts.push_back(data.substr(start, end - start));
    return texts;
}

long long ToNumber(const std::string& field) {
    char* end = nullptr;
    const long long value = strtoll(field.c_str(), &end, 10);
    // The whole field must be a number, so "12x" gives -1. The empty test is needed because
    // strtoll leaves end at the terminator there too.
    return field.empty() || *end != '\0' ? -1 : value;
}

// Returns 0 to let the write go on, or the errno value it should fail with. With 1000 bytes
// written, a full disk still accepts 100 bytes at offset 900 but refuses 101. A refused write does
// not move m_fileEnd, so repeating it fails again.
int CWriteFaults::beforeWrite(uint64_t offset, size_t size) {
    const int n = ++m_writes;
    const uint64_t end = offset + size;
    const bool grows = end > m_fileEnd.load();
    const bool fail = m_kind == DiskFull ? n >= m_failAt && grows : n == m_failAt;
    if (fail) {
        ++m_failures;
        return m_kind == DiskFull ? ENOSPC : EIO;
    }
    if (grows)
        m_fileEnd.store(end);
    return 0;
}

bool ReturnsWithin(const std::function<void()>& fn, unsigned timeout_ms) {
    struct Done {
        std::mutex lock;
        std::condition_variable returned;
        bool done = false; // guarded by lock
    };
    // Shared ownership keeps the lock and flag alive for a detached thread that finishes after
    // this function has returned.
    auto state = std::make_shared<Done>();
    std::thread caller([state, fn] {
        fn();
        std::lock_guard<std::mutex> hold(state->lock);
        state->done = true;
        state->returned.notify_all();
    });
    std::unique_lock<std::mutex> hold(state->lock);
    const bool done = state->returned.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                               [&] { return state->done; });
    hold.unlock();
    // A std::thread destroyed while still joinable terminates the process, so one of the two must
    // happen.
    if (done)
        caller.join();
    else
        caller.detach();
    return done;
}

int ThreadsNamed(const char* name) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        // A thread may end between the listing and this open; the read then fails and it is not
        // counted. Linux keeps at most 15 characters of a name, so longer ones would not match.
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    closedir(tasks);
    return count;
}

bool ThreadCountReaches(const char* name, int count, unsigned timeout_ms) {
    // The count must match exactly; more threads than asked for also keep it waiting.
    return WaitUntil([&] { return ThreadsNamed(name) == count; }, static_cast<int>(timeout_ms));
}
