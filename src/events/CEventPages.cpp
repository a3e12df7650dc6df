/*
 * Reads the event database for display through one read-only connection that ready() opens when
 * the first query finds the file. Each public query calls ready() first, and a missing file simply
 * gives empty results. A page is located by comparing start and id with an anchor row instead of
 * counting an offset, so rows added meanwhile do not shift it. Where() writes the filter and
 * BindQuery() fills it, so the parameter numbers of the two must stay in step. page() calls
 * readRows() for the rows, then ReadDetails() for those it keeps.
 */
#include "CEventPages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "CSqlStatement.h"
#include "base/Log.h"

namespace {

// The filter as fixed SQL; the values go into ?1 (camera), ?2 and ?3 (the
// day's UTC bounds), ?4 and ?5 (the anchor's start and id). A separate text
// for each filter keeps every one of them on an index.
std::string Where(const EventPageQuery& query, CEventPages::From from) {
    // The constant condition lets every filter below be appended with AND, whichever of them are
    // present.
    std::string where = " WHERE 1";
    if (!query.camera.empty())
        where += " AND camera = ?1";
    if (!query.dayLocal.empty())
        where += " AND start_utc >= ?2 AND start_utc < ?3";
    // The pair compares the start first and the id only on equal starts. With two events at the
    // same start, ids 7 and 8, and 7 as the anchor, NewerThan still finds 8 and OlderThan repeats
    // neither.
    switch (from) {
    case CEventPages::From::Newest:
        break;
    case CEventPages::From::OlderThan:
        where += " AND (start_utc, id) < (?4, ?5)";
        break;
    case CEventPages::From::NewerThan:
        where += " AND (start_utc, id) > (?4, ?5)";
        break;
    case CEventPages::From::AtOrOlder:
        where += " AND (start_utc, id) <= (?4, ?5)";
        break;
    }
    return where;
}

// False for a day text that is no day.
bool BindQuery(CSqlStatement& st, const EventPageQuery& query) {
    st.text(1, query.camera);
    std::string from, to;
    if (!query.dayLocal.empty() && !CEventPages::UtcBoundsOfDay(query.dayLocal, from, to))
        return false;
    st.text(2, from).text(3, to);
    return true;
}

// Gives the same fixed-width shape as the stored start_utc, so comparing the texts compares the
// instants.
std::string UtcText(time_t instant) {
    struct tm utc;
    gmtime_r(&instant, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.000", &utc);
    return text;
}

} // namespace

CEventPages::~CEventPages() {
    sqlite3_close(m_db);
}

bool CEventPages::ready() {
    if (m_db)
        return true;
    // Only a missing file counts as empty. Other access failures go on to SQLite, which supplies
    // the reason.
    if (access(m_path.c_str(), F_OK) != 0 && errno == ENOENT)
        return false; // no event recorded yet
    if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the message and has to be
        // closed; it is null only when memory ran out.
        m_error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        WriteLog(("Event record " + m_path + " cannot be read (" + m_error + ")").c_str());
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 200);
    return true;
}

bool CEventPages::UtcBoundsOfDay(const std::string& dayLocal, std::string& from, std::string& to) {
    struct tm day = {};
    char tail;
    // The extra %c catches trailing text: "2024-05-01" converts 3 fields, "2024-05-01x" converts 4
    // and "2024-05" only 2.
    if (sscanf(dayLocal.c_str(), "%4d-%2d-%2d%c", &day.tm_year, &day.tm_mon, &day.tm_mday, &tail) !=
        3)
        return false;
    day.tm_year -= 1900;
    day.tm_mon -= 1;
    // With -1 mktime works out daylight saving itself, separately for each midnight, so a day may
    // last 23 or 25 hours.
    day.tm_isdst = -1;
    struct tm next = day;
    // mktime carries an overflowing day into the next month: January 32 becomes February 1.
    next.tm_mday += 1;
    const time_t begin = mktime(&day), end = mktime(&next);
    if (begin == static_cast<time_t>(-1) || end == static_cast<time_t>(-1))
        return false;
    from = UtcText(begin);
    to = UtcText(end);
    return true;
}

// The positions follow kEventColumns; a change to one needs the same change in the other.
EventRow CEventPages::RowFrom(const CSqlStatement& st) {
    EventRow row;
    row.id = st.columnNumber(0);
    row.camera = st.column(1);
    row.startUtc = st.column(2);
    row.startLocal = st.column(3);
    row.endUtc = st.column(4);
    row.endLocal = st.column(5);
    row.length_ms = st.columnNumber(6);
    row.largestChange_pct = static_cast<int32_t>(st.columnNumber(7));
    row.motionFrames = st.columnNumber(8);
    row.state = st.column(9);
    return row;
}

void CEventPages::ReadDetails(sqlite3* db, EventRow& row) {
    CSqlStatement files(
        db, "SELECT kind, path, deleted_at FROM files WHERE event_id = ?1 ORDER BY rowid");
    files.number(1, row.id);
    while (files.step() == SQLITE_ROW)
        row.files.push_back({files.column(0), files.column(1), files.column(2)});
    CSqlStatement jobs(db, "SELECT kind, outbox, state, at, reason FROM jobs WHERE event_id = ?1 "
                           "ORDER BY rowid");
    jobs.number(1, row.id);
    while (jobs.step() == SQLITE_ROW)
        row.jobs.push_back(
            {jobs.column(0), jobs.column(1), jobs.column(2), jobs.column(3), jobs.column(4)});
}

std::string CEventPages::PageSql(const EventPageQuery& query, From from) {
    // Newer rows are read upwards, since a descending read would return the newest of all and not
    // those next to the anchor. The limit is ?6 in both texts, so numbers 1 to 5 can be bound even
    // where the filter leaves them out.
    const char* order = from == From::NewerThan ? " ORDER BY start_utc, id LIMIT ?6"
                                                : " ORDER BY start_utc DESC, id DESC LIMIT ?6";
    return std::string("SELECT ") + kEventColumns + " FROM events" + Where(query, from) + order;
}

bool CEventPages::readRows(const EventPageQuery& query, From from, const EventRow* anchor,
                           int limit, std::vector<EventRow>& rows) {
    CSqlStatement st(m_db, PageSql(query, from).c_str());
    if (!BindQuery(st, query))
        return true; // no such day, no rows
    if (anchor)
        st.text(4, anchor->startUtc).number(5, anchor->id);
    st.number(6, limit);
    int code;
    while ((code = st.step()) == SQLITE_ROW)
        rows.push_back(RowFrom(st));
    if (code != SQLITE_DONE) {
        m_error = sqlite3_errmsg(m_db);
        if (m_error != m_errorLogged) // the window reads again every few seconds
            WriteLog(("Event record " + m_path + " cannot be read (" + m_error + ")").c_str());
        m_errorLogged = m_error;
        return false;
    }
    return true;
}

// One row more than a page tells whether there is a page beyond it.
bool CEventPages::page(const EventPageQuery& query, From from, const EventRow* anchor,
                       EventPage& out) {
    out = EventPage();
    m_error.clear();
    // Without a connection, an empty m_error means there is no database yet, which is a successful
    // empty page.
    if (!ready())
        return m_error.empty();
    if (!anchor)
        from = From::Newest;
    if (!readRows(query, from, anchor, kPageRows + 1, out.rows))
        return false;
    const bool beyond = out.rows.size() > static_cast<size_t>(kPageRows);
    // The extra row is the one farthest from the anchor in either reading direction, so dropping
    // the last is right for both.
    if (beyond)
        out.rows.pop_back();
    if (from == From::NewerThan) {
        // With 200 newer rows or fewer, the newest page is read afresh so that it is filled up
        // with older ones. The second call asks for Newest and cannot come back here.
        if (!beyond) // the newest page, whole
            return page(query, From::Newest, nullptr, out);
        std::reverse(out.rows.begin(), out.rows.end());
        out.hasNewer = true;
        out.hasOlder = true;
    } else {
        out.hasOlder = beyond;
        if (from != From::Newest) {
            // One row newer than the top of the page is enough to know. An empty page has no top,
            // so the anchor stands in.
            const EventRow first = out.rows.empty() ? *anchor : out.rows.front();
            std::vector<EventRow> newer;
            if (!readRows(query, From::NewerThan, &first, 1, newer))
                return false;
            out.hasNewer = !newer.empty();
        }
    }
    for (EventRow& row : out.rows)
        ReadDetails(m_db, row);
    return true;
}

int64_t CEventPages::count(const EventPageQuery& query) {
    if (!ready())
        return 0;
    // Newest adds no anchor condition, so this counts all matches of the filter, not what remains
    // beyond a page.
    const std::string sql = "SELECT COUNT(*) FROM events" + Where(query, From::Newest);
    CSqlStatement st(m_db, sql.c_str());
    if (!BindQuery(st, query) || st.step() != SQLITE_ROW)
        return 0;
    return st.columnNumber(0);
}

// One look-up on the camera index per camera, however many events each has.
std::vector<std::string> CEventPages::cameras() {
    std::vector<std::string> names;
    if (!ready())
        return names;
    for (;;) {
        CSqlStatement next(m_db, names.empty()
                                     ? "SELECT MIN(camera) FROM events"
                                     : "SELECT MIN(camera) FROM events WHERE camera > ?1");
        if (!names.empty())
            next.text(1, names.back());
        // MIN without a match still returns one row, holding NULL, and that ends the loop. Each
        // name is strictly greater than the last, so none repeats.
        if (next.step() != SQLITE_ROW || next.isNull(0))
            return names;
        names.push_back(next.column(0));
    }
}

// A mark per camera and minute the day's events began in, as long as the
// longest of them.
std::vector<DayMark> CEventPages::dayMarks(const std::string& dayLocal) {
    std::vector<DayMark> marks;
    std::string from, to;
    if (!ready() || !UtcBoundsOfDay(dayLocal, from, to))
        return marks;
    CSqlStatement st(m_db, "SELECT camera, substr(start_local, 12, 2), substr(start_local, 15, 2),"
                           " MAX(length_ms) FROM events WHERE start_utc >= ?1 AND start_utc < ?2"
                           " GROUP BY camera, substr(start_local, 12, 5)");
    st.text(1, from).text(2, to);
    while (st.step() == SQLITE_ROW) {
        DayMark mark;
        mark.camera = st.column(0);
        mark.fromMinute = atoi(st.column(1).c_str()) * 60 + atoi(st.column(2).c_str());
        // Rounded up to whole minutes, at least one: 61000 ms gives 120999 / 60000 = 2, so an
        // event from 07:05 marks 425 to 427. The end is cut at 1440, midnight.
        const int64_t minutes = (st.columnNumber(3) + 59999) / 60000;
        mark.toMinute = static_cast<int>(
            std::min<int64_t>(24 * 60, mark.fromMinute + std::max<int64_t>(1, minutes)));
        marks.push_back(mark);
    }
    return marks;
}

std::string CEventPages::newestDay() {
    if (!ready())
        return "";
    // Sorted by UTC because local times repeat when the clock goes back; the first 10 characters
    // are the date.
    CSqlStatement st(
        m_db, "SELECT substr(start_local, 1, 10) FROM events ORDER BY start_utc DESC, id DESC"
              " LIMIT 1");
    return st.step() == SQLITE_ROW ? st.column(0) : "";
}
