/*
 * Checks how recorded events are read back for display: in pages, as day marks and as short texts.
 * The paging tests share a generated database and compare CEventPages with a plain filter over the
 * whole record, so the two ways of reading must agree. Another test looks at SQLite's query plans,
 * and one starts CEventRecord on a database that has tables but no indexes. The last test needs no
 * database: it builds rows by hand and checks the words made from their jobs and files.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>

#include "EventFixture.h"
#include "TestFolders.h"
#include "events/CEventPages.h"
#include "events/CEventRecord.h"
#include "events/CSqlStatement.h"

namespace {

using From = CEventPages::From;

const std::vector<std::string> kCameras = {"Front door", "Yard", "Garage"};

// 450 events ten minutes apart from Christmas Eve 20:00: a little over three days.
class EventPagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_path = m_dir.file("events.db");
        ASSERT_TRUE(FillEventRecord(m_path, 450, kCameras, "2026-12-24 20:00:00", 600, "/pics"));
    }
    // What a query should show, worked out from the whole record: ids newest first.
    std::vector<int64_t> expected(const EventPageQuery& query) {
        // The empty query reads the whole record, and the filter is applied here in C++, so a
        // mistake in the SQL of CEventPages cannot hide in the expected list.
        std::vector<EventRow> rows;
        std::string error;
        EXPECT_TRUE(CEventRecord::Read(m_path, {}, rows, error)) << error;
        std::vector<int64_t> ids;
        // An empty camera or day matches everything. The day is compared with the first ten
        // characters of the local start, which are its YYYY-MM-DD part.
        for (const EventRow& row : rows)
            if ((query.camera.empty() || row.camera == query.camera) &&
                (query.dayLocal.empty() || row.startLocal.compare(0, 10, query.dayLocal) == 0))
                ids.push_back(row.id);
        // Read is taken to give the oldest event first, while pages begin with the newest.
        std::reverse(ids.begin(), ids.end());
        return ids;
    }
    TempDir m_dir;
    std::string m_path;
};

// No filter, camera alone, day alone, both together, and a camera without events. The day alone
// matches 144 events, and Garage on the 26th matches 48.
const EventPageQuery kQueries[] = {
    {"", ""}, {"Yard", ""}, {"", "2026-12-25"}, {"Garage", "2026-12-26"}, {"Nobody", ""}};

// Older pages to the end, then Newer back to the start: every event once,
// newest first, each page whole and telling what lies beyond it.
TEST_F(EventPagesTest, PagesWalkEachFilterNewestFirstAndBack) {
    for (const EventPageQuery& query : kQueries) {
        SCOPED_TRACE(query.camera + "/" + query.dayLocal);
        const std::vector<int64_t> want = expected(query);
        CEventPages pages(m_path);
        EXPECT_EQ(pages.count(query), static_cast<int64_t>(want.size()));
        std::vector<int64_t> seen;
        std::vector<EventPage> walked;
        EventPage page;
        ASSERT_TRUE(pages.page(query, From::Newest, nullptr, page)) << pages.error();
        for (;;) {
            // Nothing has been walked before the first page, so that is the one page that must
            // report nothing newer.
            EXPECT_EQ(page.hasNewer, !walked.empty());
            for (const EventRow& row : page.rows) {
                seen.push_back(row.id);
                ASSERT_EQ(row.files.size(), 2u);
                EXPECT_EQ(row.files[0].path, "/pics/" + std::to_string(row.id) + ".jpg");
                ASSERT_EQ(row.jobs.size(), 1u);
            }
            walked.push_back(page);
            if (!page.hasOlder)
                break;
            // A page with older rows behind it must be full; the last one may be short, or empty
            // for "Nobody". Stopping here on a wrong size also keeps back() below from being
            // called on an empty page.
            ASSERT_EQ(page.rows.size(), size_t(CEventPages::kPageRows));
            // A copy, because page is also the output of the next call and its rows are replaced
            // while the anchor is still needed.
            const EventRow last = page.rows.back();
            ASSERT_TRUE(pages.page(query, From::OlderThan, &last, page));
        }
        // Comparing the joined ids in order catches an event skipped or repeated where two pages
        // meet.
        EXPECT_EQ(seen, want);
        // Walks back from the last page to the second. walked holds at least one page, so size() -
        // 1 cannot wrap, and a single page skips the loop.
        for (size_t i = walked.size() - 1; i > 0; --i) {
            const EventRow first = walked[i].rows.front();
            // Asking for rows newer than the top of page i must give page i - 1 again, with the
            // same size and the same first row. A query that took the newest rows of all, not the
            // nearest newer ones, would fail here from the third page on.
            ASSERT_TRUE(pages.page(query, From::NewerThan, &first, page));
            ASSERT_EQ(page.rows.size(), walked[i - 1].rows.size());
            EXPECT_EQ(page.rows.front().id, walked[i - 1].rows.front().id);
            // With i = 1 the call lands on the first page, which has nothing newer.
            EXPECT_EQ(page.hasNewer, i > 1);
            const EventRow again = walked[i].rows.front();
            // Unlike OlderThan, AtOrOlder includes the anchor row itself, so it must come first.
            ASSERT_TRUE(pages.page(query, From::AtOrOlder, &again, page));
            EXPECT_EQ(page.rows.front().id, again.id);
        }
    }
}

// No page, count or day strip query reads the whole table or sorts it.
TEST_F(EventPagesTest, EveryPageQueryWalksAnIndex) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (const EventPageQuery& query : kQueries)
        for (From from : {From::Newest, From::OlderThan, From::NewerThan, From::AtOrOlder}) {
            // EXPLAIN QUERY PLAN makes SQLite describe how it would run the statement without
            // running it, so no values need to be bound.
            const std::string sql = "EXPLAIN QUERY PLAN " + CEventPages::PageSql(query, from);
            CSqlStatement plan(db, sql.c_str());
            std::string steps;
            while (plan.step() == SQLITE_ROW)
                steps += plan.column(3) + "\n";
            // A camera filter must use the index on camera and start; without one the index on
            // start alone serves.
            const char* index = query.camera.empty() ? "USING INDEX events_start_utc"
                                                     : "USING INDEX events_camera_start";
            EXPECT_NE(steps.find(index), std::string::npos) << sql << "\n" << steps;
            // SQLite reports a temporary B-tree when it has to sort the rows itself because the
            // index does not give them in the wanted order.
            EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << steps;
        }
    sqlite3_close(db);
}

TEST_F(EventPagesTest, CamerasAndTheDayStripComeFromTheRecord) {
    CEventPages pages(m_path);
    // The names come back in alphabetical order, not in the order of kCameras.
    EXPECT_EQ(pages.cameras(), (std::vector<std::string>{"Front door", "Garage", "Yard"}));
    // The last event, i = 449, starts 74 hours 50 minutes after the first, at 22:50 on the 27th.
    EXPECT_EQ(pages.newestDay(), "2026-12-27");
    // 2026-12-25 has an event every ten minutes, the cameras in turn.
    const std::vector<DayMark> marks = pages.dayMarks("2026-12-25");
    // Six events an hour for 24 hours, whichever camera they belong to.
    ASSERT_EQ(marks.size(), 144u);
    std::set<int> minutes;
    for (const DayMark& mark : marks) {
        minutes.insert(mark.fromMinute);
        EXPECT_EQ(mark.fromMinute % 10, 0);
        // Events last 2 to 8 seconds, yet a mark must end at least one minute after it begins, so
        // that even the shortest has some width.
        EXPECT_GT(mark.toMinute, mark.fromMinute);
        EXPECT_LE(mark.toMinute, mark.fromMinute + 8);
    }
    // The set drops duplicates, so 144 entries mean that no two marks start in the same minute.
    EXPECT_EQ(minutes.size(), 144u);
    EXPECT_TRUE(pages.dayMarks("2026-12-30").empty());
    EXPECT_TRUE(pages.dayMarks("not a day").empty());
}

// A database an earlier run made, without the pages' indexes, keeps its
// rows and gets the indexes at the next start.
TEST(EventPagesMigrationTest, EarlierDatabaseKeepsItsRowsAndGetsTheIndexes) {
    TempDir dir;
    const std::string path = dir.file("events.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The tables are made by hand with one event and one file, and without an index, so the four
    // counted below can only come from start().
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE events(id INTEGER PRIMARY KEY, camera TEXT NOT NULL,"
                           " start_utc TEXT, start_local TEXT, end_utc TEXT, end_local TEXT,"
                           " length_ms INTEGER, largest_change INTEGER, motion_frames INTEGER,"
                           " state TEXT NOT NULL);"
                           "CREATE TABLE files(event_id INTEGER NOT NULL, kind TEXT NOT NULL,"
                           " path TEXT NOT NULL, deleted_at TEXT);"
                           "CREATE TABLE jobs(event_id INTEGER NOT NULL, kind TEXT NOT NULL,"
                           " outbox TEXT NOT NULL, state TEXT NOT NULL, at TEXT, reason TEXT);"
                           "INSERT INTO events VALUES(7, 'Yard', '2026-12-24 21:00:00.000',"
                           " '2026-12-24 22:00:00.000', NULL, NULL, 3000, 12, 4, 'closed');"
                           "INSERT INTO files VALUES(7, 'picture', '/p/7.jpg', NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    CEventRecord record;
    ASSERT_TRUE(record.start(path));
    record.stop();
    CEventPages pages(path);
    EventPage page;
    ASSERT_TRUE(pages.page({}, From::Newest, nullptr, page));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].files.at(0).path, "/p/7.jpg");
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    int64_t made = 0;
    {
        // The inner block ends the statement before sqlite3_close, which refuses to close a
        // connection that still has unfinalized statements.
        CSqlStatement indexes(db,
                              "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN"
                              " ('events_start_utc', 'events_camera_start', 'files_event',"
                              " 'jobs_event')");
        if (indexes.step() == SQLITE_ROW)
            made = indexes.columnNumber(0);
    }
    sqlite3_close(db);
    EXPECT_EQ(made, 4);
}

} // namespace

namespace {

EventJobRow JobIn(const char* kind, const char* state, const char* reason = "") {
    return {kind, "job", state, "2026-12-24 21:00:00.000", reason};
}

TEST(EventRowsTextTest, DeliveryAndFilesSayWhatBecameOfTheEvent) {
    struct Case {
        std::vector<EventJobRow> jobs;
        std::vector<EventFileRow> files;
        const char* delivery;
        const char* filesText;
    };
    const EventFileRow picture{"picture", "/p/1.jpg", ""};
    const EventFileRow gone{"picture", "/p/2.jpg", "2026-12-25 08:00:00.000"};
    const EventFileRow clip{"clip", "/c/1.avi", ""};
    // A single job is told by its state alone, while two jobs are each named by kind; a reason
    // follows after a colon. Deleted files are left out of the count, so two pictures with one
    // deleted give "1 picture". The word "deleted" appears when files were made but none is left,
    // and "none" when there were none at all.
    const Case cases[] = {
        {{}, {}, "none", "none"},
        {{JobIn("mail", "sent")}, {picture, gone, clip}, "sent", "1 picture, clip"},
        {{JobIn("mail", "kept", "550 mailbox unavailable")},
         {picture, picture},
         "kept in outbox: 550 mailbox unavailable",
         "2 pictures"},
        {{JobIn("upload", "given_up")}, {gone}, "given up", "deleted"},
        {{JobIn("mail", "refused", "553 no such user"), JobIn("upload", "sent")},
         {clip},
         "mail refused: 553 no such user, upload sent",
         "clip"},
        {{JobIn("mail", "queued")}, {gone, clip}, "queued", "clip"},
    };
    for (const Case& c : cases) {
        EventRow row;
        row.jobs = c.jobs;
        row.files = c.files;
        EXPECT_EQ(DeliveryText(row), c.delivery);
        EXPECT_EQ(FilesText(row), c.filesText);
    }
}

} // namespace
