#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the event record holds, as read back for a listing. Times are
// "YYYY-MM-DD HH:MM:SS.mmm" texts, local and UTC.
struct EventFileRow {
    std::string kind; // "picture", "clip" or "archive"
    std::string path;
    std::string deletedAt; // empty while the file is there
};

struct EventJobRow {
    std::string kind;   // "mail" or "upload"
    std::string outbox; // the job's name in the outbox
    std::string state;  // queued, sent, kept, refused, given_up
    std::string at;     // UTC time of the state
    std::string reason;
};

struct EventRow {
    int64_t id = 0;
    std::string camera;
    std::string startUtc, startLocal, endUtc, endLocal;
    int64_t length_ms = 0;
    int32_t largestChange_pct = 0;
    int64_t motionFrames = 0;
    std::string state; // open, closed, interrupted
    std::vector<EventFileRow> files;
    std::vector<EventJobRow> jobs;
};

// Which events a listing shows; empty fields: all.
struct EventQuery {
    std::string sinceLocal; // "YYYY-MM-DD HH:MM", compared with the local start
    std::string camera;
    std::string day;          // "YYYY-MM-DD": events that started that local day
    int64_t id = 0;           // that event alone
    int64_t beforeId = 0;     // events with a smaller id (a page after the one that ended there)
    int limit = 0;            // at most that many events; 0: all
    bool newestFirst = false; // by falling id instead of the start time
};

// One line per event, then one indented line per file and job.
std::string EventLines(const std::vector<EventRow>& rows);
// The rows as a JSON array.
std::string EventJson(const std::vector<EventRow>& rows);
// "YYYY-MM-DD HH:MM" with a real date and time.
bool ValidSinceText(const std::string& text);
