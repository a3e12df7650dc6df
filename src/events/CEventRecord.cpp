/*
 * Stores motion events, their files and their delivery jobs in SQLite from a single background
 * thread. The static posters turn each call into an EventNote and queue it under s_lock; run()
 * takes the whole queue, and write() stores it as one transaction through writeOne(). start()
 * opens the database before the thread exists, so m_db needs no lock of its own. The queue and its
 * flags belong to the process and not to an object, so only one record may run at a time. Read()
 * touches none of this state and opens a connection for each call.
 */
#include "CEventRecord.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/AppGlobals.h"
#include "base/DateTime.h"
#include "base/Log.h"
#include "base/OperatorNotice.h"

// One thing that happened, on its way to the writer.
struct EventNote {
    // The value decides which other fields count. JobState and Deleted carry no id, because their
    // rows are found by text alone.
    enum What { Start, File, End, Job, JobState, Deleted } what = Start;
    int64_t id = 0;
    int kind = 0;     // a FileKind, JobKind or JobState
    std::string text; // camera, path or outbox name
    std::string reason;
    std::string local, utc; // the event's start or end
    int64_t length_ms = 0;
    int32_t largestChange_pct = 0;
    int64_t motionFrames = 0;
};

namespace {

// These three tables are indexed by the enum values of FileKind, JobKind and JobState, so their
// order must match: GivenUp is 4 and gives "given_up". A new enum value needs its name here. The
// names are stored in the database, so renaming one leaves old rows with the former text.
const char* const kFileKinds[] = {"picture", "clip", "archive"};
const char* const kJobKinds[] = {"mail", "upload"};
const char* const kJobStates[] = {"queued", "sent", "kept", "refused", "given_up"};

// Runs at every open, hence IF NOT EXISTS. That also means a column added here does not reach a
// table that already exists. The indexes on path and outbox serve the updates that find their rows
// by those texts.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, camera TEXT NOT NULL,"
    " start_utc TEXT, start_local TEXT, end_utc TEXT, end_local TEXT, length_ms INTEGER,"
    " largest_change INTEGER, motion_frames INTEGER, state TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS files(event_id INTEGER NOT NULL, kind TEXT NOT NULL,"
    " path TEXT NOT NULL, deleted_at TEXT);"
    "CREATE INDEX IF NOT EXISTS files_path ON files(path);"
    "CREATE TABLE IF NOT EXISTS jobs(event_id INTEGER NOT NULL, kind TEXT NOT NULL,"
    " outbox TEXT NOT NULL, state TEXT NOT NULL, at TEXT, reason TEXT);"
    "CREATE INDEX IF NOT EXISTS jobs_outbox ON jobs(outbox);"
    "CREATE INDEX IF NOT EXISTS events_start ON events(start_local);";

// Posters and the writer: the queue, and whether a writer takes it.
std::mutex s_lock;
std::condition_variable s_wake;
std::deque<EventNote> s_queue; // guarded by s_lock
// True only between start() and stop(); outside that span Post() drops every note.
bool s_accepting = false;      // guarded by s_lock
bool s_stopping = false;       // guarded by s_lock
bool s_overflowSaid = false;   // guarded by s_lock
// Atomic and outside s_lock, so taking an id never waits for the queue.
std::atomic<int64_t> s_lastId{0};

// Every field has a fixed width with leading zeros, so sorting the texts sorts the times, and
// queries can cut the day or minute out by position.
std::string TimeText(const struct tm& t, int ms) {
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
    return text;
}

// The local capture time and the UTC instant it was.
void BothTimes(const SYSTEMTIME& local, std::string& localText, std::string& utcText) {
    struct tm t = ToCalendarTime(local);
    // Made before mktime, which may normalise the fields of t.
    localText = TimeText(t, local.wMilliseconds);
    const time_t instant = mktime(&t);
    struct tm utc;
    gmtime_r(&instant, &utc);
    // time_t holds whole seconds only, so the milliseconds are taken over from the local time.
    utcText = TimeText(utc, local.wMilliseconds);
}

std::string UtcNowText() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    return TimeText(utc, static_cast<int>(now.tv_usec / 1000));
}

// The low byte is the primary result code; extended codes add detail above it. SQLITE_CORRUPT_VTAB
// is 267, and 267 & 0xff is 11, SQLITE_CORRUPT.
bool Corrupt(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// A prepared statement that finalises itself; every value is bound, never
// written into the SQL.
class Statement {
  public:
    // A failed prepare leaves m_st null and its code in m_code. Binding to null only returns an
    // error, and step() then hands back the prepare code, so callers need to check step() alone.
    Statement(sqlite3* db, const char* sql) {
        m_code = sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement& text(int at, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive this call.
        sqlite3_bind_text(m_st, at, value.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }
    Statement& number(int at, int64_t value) {
        sqlite3_bind_int64(m_st, at, value);
        return *this;
    }
    // SQLITE_DONE or SQLITE_ROW on success.
    int step() { return m_code == SQLITE_OK ? sqlite3_step(m_st) : m_code; }
    std::string column(int at) const {
        // NULL reads as empty text, for example the end of an event that is still open. The result
        // is copied because SQLite's pointer is valid only until the next step.
        const unsigned char* value = sqlite3_column_text(m_st, at);
        return value ? reinterpret_cast<const char*>(value) : "";
    }
    int64_t columnNumber(int at) const { return sqlite3_column_int64(m_st, at); }

  private:
    sqlite3_stmt* m_st = nullptr;
    int m_code;
};

void ReadFiles(sqlite3* db, EventRow& row) {
    // rowid order is the order in which the writer inserted the rows.
    Statement files(db,
                    "SELECT kind, path, deleted_at FROM files WHERE event_id = ?1 ORDER BY rowid");
    files.number(1, row.id);
    while (files.step() == SQLITE_ROW)
        row.files.push_back({files.column(0), files.column(1), files.column(2)});
    Statement jobs(db, "SELECT kind, outbox, state, at, reason FROM jobs WHERE event_id = ?1 "
                       "ORDER BY rowid");
    jobs.number(1, row.id);
    while (jobs.step() == SQLITE_ROW)
        row.jobs.push_back(
            {jobs.column(0), jobs.column(1), jobs.column(2), jobs.column(3), jobs.column(4)});
}

} // namespace

std::string CEventRecord::DefaultPath() {
    return std::string(g_appDir.c_str()) + "/" + kFileName;
}

// Microseconds of the clock, or one more than the last: unique while the
// clock does not go back past the newest id in the database (start seeds
// it from there).
int64_t CEventRecord::NewEventId() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    const int64_t clock_us = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
    int64_t last = s_lastId.load();
    int64_t next;
    do {
        // When the exchange fails, last is reloaded with the current value and next is worked out
        // again. With clock and last both 1000, one thread gets 1001; a second one that raced it
        // sees 1001 and gets 1002.
        next = clock_us > last ? clock_us : last + 1;
    } while (!s_lastId.compare_exchange_weak(last, next));
    return next;
}

void CEventRecord::Post(EventNote&& note) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_accepting)
        return;
    // A full queue drops the new note and keeps the waiting ones. If an event's Start is lost this
    // way, its later End matches no row and changes nothing. The log line appears once per
    // start().
    if (s_queue.size() >= kQueueBound) {
        if (!s_overflowSaid)
            WriteLog("Event record: the writer is behind, notes are left out of events.db");
        s_overflowSaid = true;
        return;
    }
    s_queue.push_back(std::move(note));
    // One wake-up is enough, since the writer is the only thread that waits.
    s_wake.notify_one();
}

void CEventRecord::EventStarted(int64_t id, const char* camera, const SYSTEMTIME& localStart) {
    EventNote note;
    note.what = EventNote::Start;
    note.id = id;
    // A null camera becomes empty text, because a std::string cannot be assigned from a null
    // pointer.
    note.text = camera ? camera : "";
    BothTimes(localStart, note.local, note.utc);
    Post(std::move(note));
}

void CEventRecord::FileMade(int64_t id, FileKind kind, const char* path) {
    EventNote note;
    note.what = EventNote::File;
    note.id = id;
    note.kind = static_cast<int>(kind);
    note.text = path;
    Post(std::move(note));
}

// The id must be the one given to EventStarted, as the row is found by it.
void CEventRecord::EventEnded(int64_t id, const SYSTEMTIME& localEnd, int64_t length_ms,
                              int32_t largestChange_pct, int64_t motionFrames) {
    EventNote note;
    note.what = EventNote::End;
    note.id = id;
    BothTimes(localEnd, note.local, note.utc);
    note.length_ms = length_ms;
    note.largestChange_pct = largestChange_pct;
    note.motionFrames = motionFrames;
    Post(std::move(note));
}

// The outbox name must be the same text that JobChanged passes later, since it is the only link
// between the two.
void CEventRecord::JobQueued(int64_t id, JobKind kind, const char* outboxName) {
    EventNote note;
    note.what = EventNote::Job;
    note.id = id;
    note.kind = static_cast<int>(kind);
    note.text = outboxName;
    note.utc = UtcNowText();
    Post(std::move(note));
}

// Only the latest state is kept: the update overwrites state, time and reason.
void CEventRecord::JobChanged(const char* outboxName, JobState state, const char* reason) {
    EventNote note;
    note.what = EventNote::JobState;
    note.kind = static_cast<int>(state);
    note.text = outboxName;
    note.reason = reason ? reason : "";
    note.utc = UtcNowText();
    Post(std::move(note));
}

// The path must be spelt exactly as in FileMade, because the rows are matched by text.
void CEventRecord::FileDeleted(const char* path) {
    EventNote note;
    note.what = EventNote::Deleted;
    note.text = path;
    note.utc = UtcNowText();
    Post(std::move(note));
}

bool CEventRecord::start(const std::string& path) {
    // Ends a writer that is still running, so start() can be called again with another path.
    stop();
    m_path = path;
    m_said = false;
    // Opened before the thread starts, so the two never use m_db at once. The writer starts even
    // if this fails; write() then discards what it is given.
    const bool opened = open();
    {
        // Clears what an earlier run left behind. Notes are accepted from here on and wait in the
        // queue until the thread takes them.
        std::lock_guard<std::mutex> hold(s_lock);
        s_queue.clear();
        s_accepting = true;
        s_stopping = false;
        s_overflowSaid = false;
    }
    m_started = true;
    if (!StartThread(&CEventRecord::ThreadMain, this, m_thread, "events")) {
        sayOnce("the writer cannot be started", strerror(errno));
        // Without a writer nobody would empty the queue, so posting is switched off again.
        std::lock_guard<std::mutex> hold(s_lock);
        s_accepting = false;
        return false;
    }
    return opened;
}

void CEventRecord::stop() {
    if (!m_started)
        return;
    m_started = false;
    {
        // Both flags change under one lock, so no note can enter the queue after the writer has
        // seen s_stopping.
        std::lock_guard<std::mutex> hold(s_lock);
        s_accepting = false;
        s_stopping = true;
        s_wake.notify_one();
    }
    WaitThreadEnd(m_thread, 5);
    sqlite3_close(m_db);
    m_db = nullptr;
}

void CEventRecord::ThreadMain(void* self) {
    static_cast<CEventRecord*>(self)->run();
}

// Everything queued is written in one transaction, so a busy camera costs
// one commit per wake-up, not one per note.
void CEventRecord::run() {
    std::deque<EventNote> notes;
    for (;;) {
        bool stopping;
        {
            std::unique_lock<std::mutex> hold(s_lock);
            // The condition is tested before sleeping too, so a note or a stop that came while the
            // writer was busy is not missed.
            s_wake.wait(hold, [] { return !s_queue.empty() || s_stopping; });
            // The swap is quick, so posters are held up only for a moment and not while the disk
            // is written.
            notes.swap(s_queue);
            // Read under the lock but acted on after write(), so the last batch is stored before
            // the loop ends.
            stopping = s_stopping && s_queue.empty();
        }
        write(notes);
        notes.clear();
        if (stopping)
            break;
    }
    m_thread.store(0);
}

// WAL lets the listing read while the writer writes; synchronous=NORMAL
// syncs at checkpoints only: a power cut may lose the last commits but
// never corrupts the file, and a busy event costs no fsync per commit.
bool CEventRecord::open() {
    if (openFile())
        return true;
    if (!m_db)
        return false;
    sqlite3_close(m_db);
    m_db = nullptr;
    return false;
}

// Each step runs only if the one before it succeeded, with code carrying the result along. On true
// m_db is open and ready; on false it is null.
bool CEventRecord::openFile() {
    // The file is made private before SQLite makes it (its -wal and -shm
    // files take its mode).
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Only the creation matters, the descriptor is not used. A file that already exists keeps its
    // mode.
    if (fd >= 0)
        close(fd);
    // The second attempt is for the fresh file after a corrupt one was moved aside. Any other
    // failure, or a second corrupt one, ends it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int code = sqlite3_open_v2(m_path.c_str(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (code == SQLITE_OK) {
            sqlite3_busy_timeout(m_db, 2000);
            Statement check(m_db, "PRAGMA quick_check");
            code = check.step();
            // quick_check reports damage as ordinary rows and not as an error code, so any text
            // but "ok" is turned into one. The statement is finalised at the end of this block,
            // before the journal mode is changed.
            if (code == SQLITE_ROW && check.column(0) != "ok")
                code = SQLITE_CORRUPT;
        }
        if (code == SQLITE_ROW || code == SQLITE_DONE)
            code = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;",
                                nullptr, nullptr, nullptr);
        if (code == SQLITE_OK)
            code = sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr);
        if (code == SQLITE_OK)
            code =
                sqlite3_exec(m_db, "UPDATE events SET state = 'interrupted' WHERE state = 'open'",
                             nullptr, nullptr, nullptr);
        if (code == SQLITE_OK) {
            // MAX is NULL in an empty table and reads as 0, which changes nothing. If the newest
            // id is 5000000 and the clock was set back to 4000000, the next id is 5000001.
            Statement newest(m_db, "SELECT MAX(id) FROM events");
            if (newest.step() == SQLITE_ROW && newest.columnNumber(0) > s_lastId.load())
                s_lastId.store(newest.columnNumber(0));
            return true;
        }
        // Copied before the close, because the message belongs to the connection.
        const std::string reason = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
        sqlite3_close(m_db);
        m_db = nullptr;
        if (!Corrupt(code) || attempt > 0) {
            sayOnce("cannot be opened", reason.c_str());
            return false;
        }
        moveAside();
    }
    return false;
}

// A corrupt file goes aside under its time, so that a new one can start.
void CEventRecord::moveAside() {
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string aside = m_path + ".corrupt-" + stamp;
    std::string line = "Event record: " + m_path + " is corrupt, moved aside as " + aside;
    if (rename(m_path.c_str(), aside.c_str()) != 0)
        line =
            "Event record: " + m_path + " is corrupt and cannot be moved aside: " + strerror(errno);
    // These belong to the old database; left under the same names, they would be met by the new
    // file.
    for (const char* tail : {"-wal", "-shm"})
        unlink((m_path + tail).c_str());
    WriteLog(line.c_str());
    PostOperatorNotice(line.c_str());
}

void CEventRecord::write(std::deque<EventNote>& notes) {
    // With no usable database the batch is dropped, as run() clears the notes after this call.
    if (notes.empty() || !m_db)
        return;
    sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = true;
    for (const EventNote& note : notes)
        ok = writeOne(note) && ok;
    const int code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    const int error = code != SQLITE_OK ? code : sqlite3_errcode(m_db);
    if (code != SQLITE_OK || !ok)
        sayOnce("cannot be written", sqlite3_errmsg(m_db));
    // A commit that failed, for example on a busy file, can leave the transaction open, and the
    // next BEGIN would then fail.
    if (code != SQLITE_OK)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!Corrupt(error))
        return;
    // A file that went bad under the writer is replaced like one found bad.
    sqlite3_close(m_db);
    m_db = nullptr;
    moveAside();
    // If this fails, m_db stays null and later batches are dropped. In a new file, an End for an
    // event recorded in the old one finds no row.
    openFile();
}

// Runs one statement per note. An update that matches no row also ends in SQLITE_DONE and counts
// as written.
bool CEventRecord::writeOne(const EventNote& n) {
    int code = SQLITE_DONE;
    switch (n.what) {
    case EventNote::Start:
        // A second Start with the same id is ignored and the first row stays. The temporary
        // Statement is finalised at the end of the expression, so none is left open at COMMIT.
        code = Statement(m_db, "INSERT OR IGNORE INTO events(id, camera, start_utc, start_local,"
                               " length_ms, largest_change, motion_frames, state)"
                               " VALUES(?1, ?2, ?3, ?4, 0, 0, 0, 'open')")
                   .number(1, n.id)
                   .text(2, n.text)
                   .text(3, n.utc)
                   .text(4, n.local)
                   .step();
        break;
    case EventNote::File:
        code = Statement(m_db, "INSERT INTO files(event_id, kind, path) VALUES(?1, ?2, ?3)")
                   .number(1, n.id)
                   .text(2, kFileKinds[n.kind])
                   .text(3, n.text)
                   .step();
        break;
    case EventNote::End:
        code = Statement(m_db, "UPDATE events SET end_utc = ?2, end_local = ?3, length_ms = ?4,"
                               " largest_change = ?5, motion_frames = ?6, state = 'closed'"
                               " WHERE id = ?1")
                   .number(1, n.id)
                   .text(2, n.utc)
                   .text(3, n.local)
                   .number(4, n.length_ms)
                   .number(5, n.largestChange_pct)
                   .number(6, n.motionFrames)
                   .step();
        break;
    case EventNote::Job:
        code = Statement(m_db, "INSERT INTO jobs(event_id, kind, outbox, state, at)"
                               " VALUES(?1, ?2, ?3, 'queued', ?4)")
                   .number(1, n.id)
                   .text(2, kJobKinds[n.kind])
                   .text(3, n.text)
                   .text(4, n.utc)
                   .step();
        break;
    case EventNote::JobState:
        code = Statement(m_db, "UPDATE jobs SET state = ?2, at = ?3, reason = ?4 WHERE outbox = ?1")
                   .text(1, n.text)
                   .text(2, kJobStates[n.kind])
                   .text(3, n.utc)
                   .text(4, n.reason)
                   .step();
        break;
    case EventNote::Deleted:
        // Only rows without a deletion time are marked, so a path reported twice keeps its first
        // time.
        code = Statement(m_db,
                         "UPDATE files SET deleted_at = ?2 WHERE path = ?1 AND deleted_at IS NULL")
                   .text(1, n.text)
                   .text(2, n.utc)
                   .step();
        break;
    }
    return code == SQLITE_DONE;
}

// Any failure uses up the one message; m_said is cleared only by start().
void CEventRecord::sayOnce(const char* what, const char* reason) {
    if (m_said)
        return;
    m_said = true;
    const std::string line = "Event record " + m_path + " " + what + " (" + reason +
                             "); detection, recording and delivery go on without it";
    WriteLog(line.c_str());
    PostOperatorNotice(line.c_str());
}

// A filter that is empty or 0 lets every row through, so one text serves every combination.
// sinceLocal compares as text: a bare "2024-05-01" sorts before "2024-05-01 00:00:00.000" and so
// includes the whole day.
#define EVENTS_SELECTED                                                                            \
    "SELECT id, camera, start_utc, start_local, end_utc, end_local, length_ms, largest_change,"    \
    " motion_frames, state FROM events WHERE (?1 = '' OR start_local >= ?1)"                       \
    " AND (?2 = '' OR camera = ?2) AND (?3 = '' OR substr(start_local, 1, 10) = ?3)"               \
    " AND (?4 = 0 OR id = ?4) AND (?5 = 0 OR id < ?5)"
static const char* const kEventsOldestFirst = EVENTS_SELECTED " ORDER BY start_utc, id LIMIT ?6";
// Sorted by id, the key that ?5 cuts at, so passing the last id as beforeId continues the list:
// 500 with a limit of 50 gives the 50 largest ids below 500.
static const char* const kEventsNewestFirst = EVENTS_SELECTED " ORDER BY id DESC LIMIT ?6";
#undef EVENTS_SELECTED

// Expects rows and error to come in empty: the rows are appended, details are then read for the
// whole vector, and the result is whether error is still empty.
bool CEventRecord::Read(const std::string& path, const EventQuery& query,
                        std::vector<EventRow>& rows, std::string& error) {
    sqlite3* db = nullptr;
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        return true; // no event recorded yet
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 2000);
    {
        // The inner block finalises the statement before sqlite3_close, which refuses to close a
        // connection with open statements.
        Statement events(db, query.newestFirst ? kEventsNewestFirst : kEventsOldestFirst);
        events.text(1, query.sinceLocal).text(2, query.camera).text(3, query.day);
        // A negative LIMIT means no limit in SQLite, so a limit of 0 or less returns every match.
        events.number(4, query.id)
            .number(5, query.beforeId)
            .number(6, query.limit > 0 ? query.limit : -1);
        int code;
        while ((code = events.step()) == SQLITE_ROW) {
            EventRow row;
            row.id = events.columnNumber(0);
            row.camera = events.column(1);
            row.startUtc = events.column(2);
            row.startLocal = events.column(3);
            row.endUtc = events.column(4);
            row.endLocal = events.column(5);
            row.length_ms = events.columnNumber(6);
            row.largestChange_pct = static_cast<int32_t>(events.columnNumber(7));
            row.motionFrames = events.columnNumber(8);
            row.state = events.column(9);
            rows.push_back(std::move(row));
        }
        if (code != SQLITE_DONE)
            error = sqlite3_errmsg(db);
    }
    for (EventRow& row : rows)
        ReadFiles(db, row);
    sqlite3_close(db);
    return error.empty();
}
