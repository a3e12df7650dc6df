#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EventRows.h"

class CSqlStatement;

// Which events a page shows; empty fields: all.
struct EventPageQuery {
    std::string camera;
    std::string dayLocal; // "YYYY-MM-DD": the events that started on that local day
};

struct EventPage {
    std::vector<EventRow> rows; // newest first, with their files and jobs
    bool hasNewer = false;
    bool hasOlder = false;
};

// Where a camera had events on one day, by minute of the local day.
struct DayMark {
    std::string camera;
    int fromMinute = 0;
    int toMinute = 0; // past fromMinute, at most 24 * 60
};

// The event record read a page at a time, for the events window: a
// read-only connection of its own kept while the window lives. Every
// query walks an index (start time, or camera and start time), so a page
// costs the same with a hundred events as with a hundred thousand. A
// database not made yet reads as empty; it is looked for again at the next
// read.
class CEventPages {
  public:
    static constexpr int kPageRows = 200;
    enum class From { Newest, OlderThan, NewerThan, AtOrOlder };

    explicit CEventPages(std::string path) : m_path(std::move(path)) {}
    ~CEventPages();
    CEventPages(const CEventPages&) = delete;
    CEventPages& operator=(const CEventPages&) = delete;

    // False with the reason in error() when the database cannot be read.
    bool page(const EventPageQuery& query, From from, const EventRow* anchor, EventPage& out);
    int64_t count(const EventPageQuery& query);
    // Every camera that has an event, sorted.
    std::vector<std::string> cameras();
    std::vector<DayMark> dayMarks(const std::string& dayLocal);
    // The local day of the newest event, or empty.
    std::string newestDay();
    const std::string& error() const { return m_error; }

    // The columns a row is read from, and the row made of them.
    static constexpr const char* kEventColumns =
        "id, camera, start_utc, start_local, end_utc, end_local, length_ms, largest_change,"
        " motion_frames, state";
    static EventRow RowFrom(const CSqlStatement& st);
    // Fills the row's files and jobs.
    static void ReadDetails(sqlite3* db, EventRow& row);
    // The statement a page is read with: ?1 camera, ?2 and ?3 the day's UTC
    // bounds, ?4 and ?5 the anchor's start and id, ?6 the number of rows.
    static std::string PageSql(const EventPageQuery& query, From from);
    // The UTC texts at which a local day "YYYY-MM-DD" begins and ends.
    static bool UtcBoundsOfDay(const std::string& dayLocal, std::string& from, std::string& to);

  private:
    bool ready();
    bool readRows(const EventPageQuery& query, From from, const EventRow* anchor, int limit,
                  std::vector<EventRow>& rows);

    std::string m_path;
    sqlite3* m_db = nullptr; // the window's thread only
    std::string m_error;
    std::string m_errorLogged; // the last failure written to the log
};
