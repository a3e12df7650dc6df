#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "EventRows.h"
#include "base/FrameTypes.h"
#include "base/Thread.h"

struct EventNote;

// The record of every motion event in events.db (SQLite, write-ahead log):
// the event, the files it made and its delivery jobs. One writer thread
// "events" owns the connection; posters on any thread only put a small note
// into a bounded queue and never wait for the disk. While no record runs
// (tests, or a database that cannot be used) a note is dropped: detection,
// recording and delivery never depend on the record.
class CEventRecord {
  public:
    enum class FileKind { Picture, Clip, Archive };
    enum class JobKind { Mail, Upload };
    enum class JobState { Queued, Sent, Kept, Refused, GivenUp };
    static constexpr const char* kFileName = "events.db";
    static constexpr size_t kQueueBound = 4096;

    CEventRecord() = default;
    CEventRecord(const CEventRecord&) = delete;
    CEventRecord& operator=(const CEventRecord&) = delete;
    ~CEventRecord() { stop(); }

    // Opens (or makes) the database, closes events a killed run left open
    // as interrupted and starts the writer. A database that cannot be used
    // is said once; the record then drops its notes and start still
    // returns, false.
    bool start(const std::string& path);
    // Writes what is queued and ends the writer.
    void stop();

    // Posters, any thread. An id unique in the database, to name an event by.
    static int64_t NewEventId();
    static void EventStarted(int64_t id, const char* camera, const SYSTEMTIME& localStart);
    static void FileMade(int64_t id, FileKind kind, const char* path);
    static void EventEnded(int64_t id, const SYSTEMTIME& localEnd, int64_t length_ms,
                           int32_t largestChange_pct, int64_t motionFrames);
    // The job's name in the outbox is its key: a later state needs no event.
    static void JobQueued(int64_t id, JobKind kind, const char* outboxName);
    static void JobChanged(const char* outboxName, JobState state, const char* reason);
    static void FileDeleted(const char* path);

    // Reads through a read-only connection of its own; false with the reason.
    static bool Read(const std::string& path, const EventQuery& query, std::vector<EventRow>& rows,
                     std::string& error);
    // The program folder's database.
    static std::string DefaultPath();

  private:
    static void Post(EventNote&& note);
    static void ThreadMain(void* self);
    void run();
    bool open();
    bool openFile();
    void moveAside();
    void write(std::deque<EventNote>& notes);
    bool writeOne(const EventNote& note);
    void sayOnce(const char* what, const char* reason);

    std::string m_path;      // set before the writer starts
    sqlite3* m_db = nullptr; // the writer thread only (start before it runs)
    bool m_said = false;     // the writer thread only: a failure was told
    bool m_started = false;  // the owner's thread: start ran, stop has not
    ThreadHandle m_thread{0};
};
