/*
 * Tests CEventRecord from posting to reading back, including a corrupt file, a folder that cannot
 * be used and a full disk. Events are posted through static calls that a writer thread stores, so
 * the tests call stop() before they read the rows or the final log. The failure tests note the log
 * size first and search only what was added after it, which keeps messages from earlier tests out
 * of the result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "SmallDisk.h"
#include "TestFolders.h"
#include "TestLog.h"
#include "WaitUntil.h"
#include "base/DateTime.h"
#include "base/OperatorNotice.h"
#include "events/CEventRecord.h"

namespace {

using Kind = CEventRecord::FileKind;
using Job = CEventRecord::JobKind;
using State = CEventRecord::JobState;

SYSTEMTIME At(int hour, int minute, int second) {
    return MakeLocalTime(2026, 12, 24, hour, minute, second);
}

// A failed read marks the test as failed but still returns the rows, so callers check the size
// before they index.
std::vector<EventRow> ReadAll(const std::string& path, EventQuery query = {}) {
    std::vector<EventRow> rows;
    std::string error;
    EXPECT_TRUE(CEventRecord::Read(path, query, rows, error)) << error;
    return rows;
}

// One event with everything it can carry, through the writer thread.
int64_t RecordFullEvent(const char* camera) {
    // The later notes carry no event id: job changes name the outbox file and the deletion names
    // the path, so both must match what was posted above them. Repeated calls reuse the same names
    // under new ids.
    const int64_t id = CEventRecord::NewEventId();
    CEventRecord::EventStarted(id, camera, At(22, 10, 5));
    CEventRecord::FileMade(id, Kind::Picture, "/pics/a.jpg");
    CEventRecord::FileMade(id, Kind::Clip, "/clips/a.avi");
    CEventRecord::JobQueued(id, Job::Mail, "20261224-211016-0001-mail.eml");
    CEventRecord::JobQueued(id, Job::Upload, "20261224-211016-0002-ftp-a.zip");
    CEventRecord::EventEnded(id, At(22, 10, 17), 12000, 37, 55);
    CEventRecord::JobChanged("20261224-211016-0001-mail.eml", State::Sent, "");
    CEventRecord::JobChanged("20261224-211016-0002-ftp-a.zip", State::Kept,
                             "the server does not answer");
    CEventRecord::FileDeleted("/clips/a.avi");
    return id;
}

TEST(EventRecordTest, RowsWrittenByTheWriterAreThereWhenReopened) {
    TempDir dir;
    const std::string path = dir.file("events.db");
    CEventRecord record;
    ASSERT_TRUE(record.start(path));
    // Both kinds of quote in the name show whether it survives the way into SQL and back.
    const int64_t id = RecordFullEvent("Front door's \"cam\"");
    // This event gets no end, so it must read "open" now and "interrupted" after the next start.
    const int64_t open = CEventRecord::NewEventId();
    CEventRecord::EventStarted(open, "Yard", At(23, 0, 0));
    record.stop();

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the database.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<EventRow> rows = ReadAll(path);
    ASSERT_EQ(rows.size(), 2u);
    const EventRow& e = rows[0];
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.camera, "Front door's \"cam\"");
    EXPECT_EQ(e.startLocal, "2026-12-24 22:10:05.000");
    EXPECT_EQ(e.endLocal, "2026-12-24 22:10:17.000");
    // The UTC text depends on the time zone of the machine, so it is only checked to be there.
    EXPECT_FALSE(e.startUtc.empty());
    EXPECT_EQ(e.length_ms, 12000);
    EXPECT_EQ(e.largestChange_pct, 37);
    EXPECT_EQ(e.motionFrames, 55);
    EXPECT_EQ(e.state, "closed");
    ASSERT_EQ(e.files.size(), 2u);
    EXPECT_EQ(e.files[0].kind, "picture");
    EXPECT_TRUE(e.files[0].deletedAt.empty());
    EXPECT_EQ(e.files[1].kind, "clip");
    // Deleting a file keeps its row and fills in the time.
    EXPECT_FALSE(e.files[1].deletedAt.empty());
    ASSERT_EQ(e.jobs.size(), 2u);
    EXPECT_EQ(e.jobs[0].state, "sent");
    EXPECT_EQ(e.jobs[1].kind, "upload");
    EXPECT_EQ(e.jobs[1].state, "kept");
    EXPECT_EQ(e.jobs[1].reason, "the server does not answer");
    EXPECT_EQ(rows[1].state, "open");

    // The next start closes what the last run left open.
    ASSERT_TRUE(record.start(path));
    record.stop();
    EXPECT_EQ(ReadAll(path)[1].state, "interrupted");
    EventQuery since, yard;
    // 22:30 lies between the two starts, 22:10:05 and 23:00:00, so one event remains.
    since.sinceLocal = "2026-12-24 22:30";
    yard.camera = "Yard";
    EXPECT_EQ(ReadAll(path, since).size(), 1u);
    EXPECT_EQ(ReadAll(path, yard).size(), 1u);
    EXPECT_GT(CEventRecord::NewEventId(), open);
}

TEST(EventRecordTest, CorruptFileIsMovedAsideAndANewOneStarted) {
    TempDir dir;
    const std::string path = dir.file("events.db");
    // A real header has a zero byte after these 15 characters. Here an 'x' stands in its place, so
    // SQLite does not accept the file as a database.
    ASSERT_TRUE(WriteFileBytes(path, std::string("SQLite format 3") + std::string(4096, 'x')));
    CEventRecord record;
    ASSERT_TRUE(record.start(path));
    RecordFullEvent("A");
    record.stop();
    EXPECT_EQ(ReadAll(path).size(), 1u);
    int aside = 0;
    // rfind with position 0 tests for a prefix, and each match adds 1.
    for (const std::string& name : ListFolder(dir.path()))
        aside += name.rfind("events.db.corrupt-", 0) == 0;
    EXPECT_EQ(aside, 1);
    EXPECT_NE(LogText().find("is corrupt, moved aside"), std::string::npos);
}

// Nothing that posts waits for a record that cannot write; the reason is
// said once, however many notes follow. (A file in the folder's place
// stops root as well as anyone.)
TEST(EventRecordTest, UnusableFolderIsSaidOnceAndNothingWaits) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.file("folder"), "not a folder"));
    const size_t mark = LogSize();
    uint64_t seen = 0;
    CStr notice;
    // Takes the notices left by earlier tests, so that the one found after stop() must come from
    // this record.
    while (TakeOperatorNotice(seen, notice)) {
    }
    CEventRecord record;
    EXPECT_FALSE(record.start(dir.file("folder") + "/events.db"));
    const auto begin = std::chrono::steady_clock::now();
    // Each call posts nine notes, 90,000 in all, after a start that failed. Five seconds is a
    // generous limit that a wait in each post would soon break.
    for (int i = 0; i < 10000; ++i)
        RecordFullEvent("A");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    record.stop();
    EXPECT_TRUE(TakeOperatorNotice(seen, notice));
    EXPECT_NE(std::string(notice.c_str()).find("go on without it"), std::string::npos);
    const std::string log = LogSince(mark);
    const size_t first = log.find("cannot be opened");
    ASSERT_NE(first, std::string::npos) << log;
    // Searching again from just past the first hit proves that the message was logged once.
    EXPECT_EQ(log.find("cannot be opened", first + 1), std::string::npos);
}

// A full disk under a record that opened: every failed commit after the
// first is silent, the posters never wait, and the file stays whole.
TEST(EventRecordTest, FullDiskIsSaidOnceAndTheFileStaysWhole) {
    TempDir dir;
    SmallDisk disk(dir.file("disk"), "512k");
    ASSERT_TRUE(disk.mounted);
    const std::string path = disk.folder + "/events.db";
    CEventRecord record;
    // The record starts while there is still room, so its tables exist and the failure comes
    // later, when events are written.
    ASSERT_TRUE(record.start(path));
    disk.fill();
    const size_t mark = LogSize();
    // Each batch adds 200 paths of 2000 bytes, about 400 KB, so five batches far exceed the 512k
    // disk even if some space was left.
    const std::string longPath(2000, 'p');
    for (int batch = 0; batch < 5; ++batch) {
        for (int i = 0; i < 200; ++i)
            CEventRecord::FileMade(RecordFullEvent("A"), Kind::Picture, longPath.c_str());
        // The pause gives the writer time to try and fail between batches, so that there is more
        // than one failure to keep quiet about.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    record.stop();
    const std::string log = LogSince(mark);
    const size_t first = log.find("cannot be written");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("cannot be written", first + 1), std::string::npos) << log;
    // integrity_check prints a single "ok" when it finds no damage. This needs the sqlite3 command
    // line tool on the machine.
    EXPECT_EQ(RunCommand("sqlite3 '" + path + "' 'PRAGMA integrity_check'"), "ok\n");
}

} // namespace
