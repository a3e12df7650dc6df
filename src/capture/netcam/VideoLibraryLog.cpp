#include "VideoLibraryLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/Log.h"
#include "base/UrlText.h"

namespace {

constexpr int kBurstLines = 20;
constexpr auto kBurstWindow = std::chrono::minutes(1);

// Every word holding an address shows it with its password masked.
std::string maskAddresses(const std::string& text) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find("://", from)) != std::string::npos;) {
        // The word around "://" runs from the last blank or quote before it to the next one after
        // it, but never back past text already copied.
        size_t start = text.find_last_of(" \t'\"", at);
        start = start == std::string::npos || start < from ? from : start + 1;
        size_t end = text.find_first_of(" \t'\"", at);
        end = end == std::string::npos ? text.size() : end;
        out.append(text, from, start - from);
        out += UrlForLog(text.substr(start, end - start).c_str()).c_str();
        from = end;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// The library's messages that we tell in our own words: its format, read
// back with sscanf (two numbers), and ours. A length the library does not
// know it gives as the largest number there is.
struct OwnWords {
    const char* library;
    CStr (*ours)(uint64_t first, uint64_t second);
};

const OwnWords kOwnWords[] = {
    // An HTTP stream (a camera's pictures, a file) whose connection ended
    // before the length it was given, or with no length given at all.
    {"Stream ends prematurely at %" SCNu64 ", should be %" SCNu64,
     [](uint64_t received, uint64_t length) {
         CStr words;
         if (length == UINT64_MAX)
             words.format("the connection ended after %" PRIu64 " bytes", received);
         else
             words.format("the connection ended after %" PRIu64 " of %" PRIu64 " bytes", received,
                          length);
         return words;
     }},
};

// Our words for a message of the table, or the message as it is.
std::string inOurWords(const std::string& message) {
    for (const OwnWords& row : kOwnWords) {
        uint64_t first = 0, second = 0;
        if (sscanf(message.c_str(), row.library, &first, &second) == 2)
            return row.ours(first, second).c_str();
    }
    return message;
}

// Shared by every thread the library logs from.
struct Burst {
    std::mutex lock;
    std::chrono::steady_clock::time_point windowStart; // guarded by lock
    int written = 0;                                   // guarded by lock
    int leftOut = 0;                                   // guarded by lock
};

Burst& burst() {
    static Burst shared;
    return shared;
}

void writeLimited(const CStr& line) {
    Burst& b = burst();
    std::lock_guard<std::mutex> hold(b.lock);
    const auto now = std::chrono::steady_clock::now();
    // A window opens with a message, not on a timer: of 25 lines within a minute 20 are written,
    // and the first line after that minute is preceded by a note of 5 left out.
    if (b.written == 0 || now - b.windowStart >= kBurstWindow) {
        if (b.leftOut > 0) {
            CStr note;
            note.format("Video library: %d more messages left out", b.leftOut);
            WriteLog(note.c_str());
        }
        b.windowStart = now;
        b.written = b.leftOut = 0;
    }
    if (b.written++ < kBurstLines)
        WriteLog(line.c_str());
    else
        ++b.leftOut;
}

// Relies on the library's convention that a logging object starts with a pointer to its AVClass.
const char* partOf(void* object) {
    const AVClass* kind = object ? *static_cast<AVClass**>(object) : nullptr;
    return kind && kind->item_name ? kind->item_name(object) : "";
}

thread_local bool t_quiet = false; // this thread's messages are left out

// The library may give a message in pieces; a line ends with its line feed.
void onMessage(void* object, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR || t_quiet)
        return;
    // Per thread, so that pieces logged at the same time by different threads do not mix in one
    // line.
    thread_local std::string pending;
    char piece[1024];
    vsnprintf(piece, sizeof piece, format, args);
    pending += piece;
    if (pending.empty() || pending.back() != '\n')
        return;
    const CStr line = VideoLibraryLogLine(level, partOf(object), pending.c_str());
    pending.clear();
    if (!line.isEmpty())
        writeLimited(line);
}

} // namespace

CStr VideoLibraryLogLine(int level, const char* part, const char* text) {
    if (level > AV_LOG_ERROR)
        return CStr();
    std::string message = maskAddresses(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    for (char& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    message = inOurWords(message);
    if (message.empty())
        return CStr();
    CStr line;
    if (part && *part)
        line.format("Video library: [%s] %s", part, message.c_str());
    else
        line.format("Video library: %s", message.c_str());
    return line;
}

// With the count at 0 the next message opens a new window; the left-out count is dropped without a
// note.
void StartVideoLibraryLogBurst() {
    Burst& b = burst();
    std::lock_guard<std::mutex> hold(b.lock);
    b.written = b.leftOut = 0;
}

void RouteVideoLibraryLog() {
    av_log_set_callback(onMessage);
}

// Scopes nest: an inner one with on false leaves an outer quiet in force, and each restores what
// it found. Create and destroy it on the same thread, as the flag is thread-local.
CVideoLibraryLogQuiet::CVideoLibraryLogQuiet(bool on) : m_was(t_quiet) {
    t_quiet = t_quiet || on;
}

CVideoLibraryLogQuiet::~CVideoLibraryLogQuiet() {
    t_quiet = m_was;
}
