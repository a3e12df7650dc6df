#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "base/DateTime.h"
#include "events/CEventRecord.h"
#include "record/CJanitor.h"
#include "record/FilesInUse.h"
#include "record/RecordingName.h"

namespace {

constexpr int64_t kDay_s = 24 * 3600;
// The fixed "now" handed to runPass and Scan. File times are set relative to it, so an age such as
// 0.99 days means 85536 seconds before this moment on whatever day the tests run.
constexpr int64_t kNow_s = 1800000000;

// A file of size bytes last written age_days before kNow_s.
void MakeFile(const std::string& path, size_t bytes, double age_days) {
    // A failed ASSERT in a void helper leaves the helper only, so the calling test carries on and
    // its later checks fail too.
    ASSERT_TRUE(WriteFileBytes(path, std::string(bytes, 'x')));
    const time_t when = time_t(kNow_s - int64_t(age_days * kDay_s));
    struct timeval times[2] = {{when, 0}, {when, 0}};
    // The time is set after the content is written, because writing would renew it.
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// One folder with one rule and a minimum age of 0, so even a fresh file is a candidate. A limit of
// 0 means that limit is off: the "no limit" case passes 0 for both and keeps all ten files.
RetentionConfig Config(const std::string& folder, uint64_t maxBytes, int64_t maxDays) {
    RetentionConfig config;
    config.rules.push_back({folder, &IsRecordingName, 0});
    config.maxBytes = maxBytes;
    config.maxAge_s = maxDays * kDay_s;
    return config;
}

} // namespace

TEST(RecordingNameMatch, OnlyTheNamesRecordingsAreGiven) {
    struct Case {
        const char* name;
        bool ours;
    };
    // Each rejected name breaks one part of the pattern. The clock fields have their own ranges:
    // second 60 is accepted in 235960, while hour 24 and minute 60 are refused.
    const Case cases[] = {
        {"Front door 07-04-130509.avi", true},
        {"a 12-31-235960.avi", true},
        {"cam 01-01-000000.avi", true},
        {" 07-04-130509.avi", false}, // no camera name
        {"07-04-130509.avi", false},
        {"cam 13-04-130509.avi", false}, // no 13th month
        {"cam 07-32-130509.avi", false},
        {"cam 07-04-240509.avi", false},
        {"cam 07-04-136009.avi", false},
        {"cam 07-04-13050.avi", false},
        {"cam 07-04-130509.AVI", false},
        {"cam 07-04-130509.avi.part", false},
        {"cam_07-04-130509.avi", false},
        {"cam 07/04-130509.avi", false},
        {"holiday.avi", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRecordingName(c.name), c.ours) << c.name;
    EXPECT_FALSE(IsRecordingName(nullptr));
    // What the recorder names matches.
    SYSTEMTIME time{};
    // Month, day, minute and second are single digits, so the name matches only if
    // RecordingTimePart pads them with zeros: 07-04-130509.
    time.wYear = 2026;
    time.wMonth = 7;
    time.wDay = 4;
    time.wHour = 13;
    time.wMinute = 5;
    time.wSecond = 9;
    EXPECT_TRUE(IsRecordingName(("cam " + std::string(RecordingTimePart(time).c_str())).c_str()));
}

// Ten recordings of 1000 bytes, one a day old, two days old, ... and foreign
// files older than all of them: the limits take the oldest of ours first.
TEST(Janitor, KeepsUnderTheLimitsOldestFirstAndNeverTouchesForeignFiles) {
    struct Case {
        const char* what;
        uint64_t maxBytes;
        int64_t maxDays;
        int kept; // the newest `kept` recordings remain
    };
    // Worked through with 1000-byte files: under 4500 bytes four fit, since a fifth makes 5000,
    // while a limit of exactly 5000 keeps five. With 3 days, ages 0.99, 1.99 and 2.99 stay and
    // 3.99 goes. With both limits set, the one that leaves fewer files decides.
    const Case cases[] = {
        {"no limit", 0, 0, 10},
        {"size", 4500, 0, 4},
        {"size exactly met", 5000, 0, 5},
        {"age", 0, 3, 3}, // ages 1, 2, 3 days - a moment: younger than 3 days
        {"both, age stricter", 9000, 2, 2},
        {"both, size stricter", 3000, 7, 3},
    };
    const std::vector<std::string> foreign = {"notes.txt", "cam 07-04-130509.avi.bak",
                                              "Motion-cam-07-04-130509-001.jpg", "old.avi"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        std::vector<std::string> ours;
        // ours[0] is the newest, named for day 20 and 0.99 days old; ours[9] is the oldest, named
        // for day 11 and 9.99 days old. Name and file time therefore agree on the order.
        for (int n = 0; n < 10; ++n) {
            char name[64];
            snprintf(name, sizeof name, "cam 07-%02d-120000.avi", 20 - n);
            ours.push_back(folder.file(name));
            MakeFile(ours.back(), 1000, n + 0.99);
        }
        // At 100000 bytes and 400 days these exceed every limit in the table. If their size
        // counted towards the total, the "size" case would delete all ten recordings instead of
        // six.
        for (const std::string& name : foreign)
            MakeFile(folder.file(name.c_str()), 100000, 400);
        // The name matches the rule, so only its being a directory keeps it from being treated as
        // a recording.
        ASSERT_EQ(mkdir(folder.file("cam 07-01-120000.avi").c_str(), 0700), 0); // a folder
        // The log is shared between cases, so the mark limits the later search to lines written by
        // this pass.
        const size_t mark = LogSize();

        CJanitor janitor([&] { return Config(folder.path(), c.maxBytes, c.maxDays); });
        EXPECT_EQ(janitor.runPass(kNow_s, true), 10 - c.kept);
        for (int n = 0; n < 10; ++n)
            EXPECT_EQ(HasFile(ours[n]), n < c.kept) << ours[n];
        for (const std::string& name : foreign)
            EXPECT_TRUE(HasFile(folder.file(name.c_str()))) << name;
        EXPECT_TRUE(HasFile(folder.file("cam 07-01-120000.avi")));
        const std::string log = LogSince(mark);
        for (int n = c.kept; n < 10; ++n)
            EXPECT_NE(log.find("Retention: deleted " + ours[n] + " ("), std::string::npos) << log;
    }
}

// A file being written is never deleted, however old: one marked by hand
// and the file of a real recording.
TEST(Janitor, NeverDeletesAFileBeingWritten) {
    TempDir folder;
    const std::string marked = folder.file("cam 01-01-000000.avi");
    MakeFile(marked, 1000, 30);
    const std::string recording = folder.file("cam 01-02-000000.avi");
    CRecorder recorder;
    RecordingFormat format;
    format.code = MakeFourCC('F', 'F', 'V', '1');
    format.header = FrameHeader(160, 120);
    format.fps = 15;
    ASSERT_EQ(recorder.start(recording.c_str(), format, CRecordingNamer()),
              RecordingStartError::None);
    ASSERT_EQ(RecordSyntheticFrame(recorder, 160, 120, 0, "01-02 00:00:00"),
              RecordedFrame::Written);
    // Set after the frame is written, since a write would renew the time. At 20 days the open
    // recording is well past the one-day limit, so its age cannot be what saves it.
    struct timeval old[2] = {{time_t(kNow_s - 20 * kDay_s), 0}, {time_t(kNow_s - 20 * kDay_s), 0}};
    ASSERT_EQ(utimes(recording.c_str(), old), 0);
    const std::string oldest = folder.file("cam 01-03-000000.avi");
    MakeFile(oldest, 1000, 10);

    // One byte and one day: each of the three files is over both limits, so a file that survives a
    // pass does so because it is in use.
    CJanitor janitor([&] { return Config(folder.path(), 1, 1); });
    {
        // Spelled another way: the same file is still recognised.
        const CFileInUse writing((folder.path() + "//cam 01-01-000000.avi").c_str());
        // The two older files are both in use, so the pass has to skip them and go on to the
        // 10-day-old one rather than stop at the first file it cannot take.
        EXPECT_EQ(janitor.runPass(kNow_s, true), 1);
        EXPECT_TRUE(HasFile(marked));
        EXPECT_TRUE(HasFile(recording));
        EXPECT_FALSE(HasFile(oldest));
    }
    // The CFileInUse object has gone out of scope, which ends the protection of the marked file;
    // the recorder still holds the other.
    EXPECT_EQ(janitor.runPass(kNow_s, true), 1);
    EXPECT_FALSE(HasFile(marked));
    EXPECT_TRUE(HasFile(recording));
    recorder.stop("test");
    // Even if stopping the recorder renews the file's time, the one-byte size limit still calls
    // for its deletion.
    EXPECT_EQ(janitor.runPass(kNow_s, true), 1);
    EXPECT_FALSE(HasFile(recording));
}

TEST(Janitor, ScanListsOldestFirstAndSkipsFilesTooYoungForTheirRule) {
    TempDir folder;
    MakeFile(folder.file("b 01-01-000000.avi"), 10, 1);
    MakeFile(folder.file("a 01-01-000000.avi"), 10, 1);
    MakeFile(folder.file("c 01-01-000000.avi"), 10, 2);
    MakeFile(folder.file("d 01-01-000000.avi"), 10, 0.01);
    // The minimum age is 3600 seconds and "d" is 0.01 days old, which is 864 seconds, so it is
    // left out. "a" and "b" have the same time and come out in name order, although "b" was
    // created first.
    const auto files = CJanitor::Scan({{folder.path() + "/", &IsRecordingName, 3600}}, kNow_s);
    std::vector<std::string> names;
    for (const RetainedFile& f : files)
        names.push_back(f.path.substr(folder.path().size() + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"c 01-01-000000.avi", "a 01-01-000000.avi",
                                               "b 01-01-000000.avi"}));
    EXPECT_TRUE(CJanitor::Scan({{folder.file("missing"), &IsRecordingName, 0}}, kNow_s).empty());
}

TEST(Janitor, FloorIsOneGibOrTwoPercentWhicheverIsSmaller) {
    const uint64_t GiB = uint64_t(1) << 30;
    // 2% is a fiftieth. The two limits meet at 50 GiB, where a fiftieth is exactly 1 GiB; below
    // that the percentage is the smaller one.
    EXPECT_EQ(FreeSpaceFloor(10 * GiB), 10 * GiB / 50);
    EXPECT_EQ(FreeSpaceFloor(50 * GiB), GiB);
    EXPECT_EQ(FreeSpaceFloor(2000 * GiB), GiB);
    EXPECT_EQ(FreeSpaceFloor(0), 0u);
}

TEST(Janitor, ThreadRunsNamedAndStops) {
    TempDir folder;
    MakeFile(folder.file("cam 01-01-000000.avi"), 10, 1000);
    CJanitor janitor([&] { return Config(folder.path(), 0, 1); });
    CJanitor::Intervals fast;
    fast.floor_ms = 20;
    fast.scan_ms = 20;
    ASSERT_TRUE(janitor.start(fast));
    // Waits up to 5 seconds, 500 steps of 10 ms, and leaves as soon as the file is gone, so a slow
    // machine does not fail the test.
    for (int n = 0; n < 500 && HasFile(folder.file("cam 01-01-000000.avi")); ++n)
        SleepMs(10);
    EXPECT_FALSE(HasFile(folder.file("cam 01-01-000000.avi")));
    EXPECT_EQ(ThreadsNamed("janitor"), 1);
    janitor.stop();
    EXPECT_FALSE(janitor.isRunning());
    EXPECT_EQ(ThreadsNamed("janitor"), 0);
}

namespace {

// Two folders the test declares to be on two disks: the first full, the
// second with room to spare.
std::string g_fullFolder, g_roomyFolder;

bool IsIn(const char* path, const std::string& folder) {
    const size_t n = folder.size();
    // The character after the prefix must end the path or be a slash, otherwise "/tmp/ab" would
    // count as inside "/tmp/a". The check for n > 0 matters because an empty folder name would
    // match any absolute path.
    return n > 0 && strncmp(path, folder.c_str(), n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// A plain function cannot capture the test's folders, so it reads them from the globals. It fails
// for a path outside both.
bool TwoDisks(const char* path, DiskState& out) {
    constexpr uint64_t kTotal = uint64_t(100) << 30;
    out.total_bytes = kTotal;
    if (IsIn(path, g_fullFolder)) {
        out.device = 1;
        // Free space stays 0 however much is deleted, so the shortage never ends and the janitor
        // goes on until no file it may take is left.
        out.free_bytes = 0;
        return true;
    }
    if (IsIn(path, g_roomyFolder)) {
        out.device = 2;
        out.free_bytes = kTotal / 2;
        return true;
    }
    return false;
}

} // namespace

// The full disk loses every file of ours it can, except each camera's
// newest recording (the one just stopped for space); nothing on the other
// disk is touched.
TEST(JanitorFloor, KeepsEachCamerasNewestAndNeverDeletesOnAnotherDisk) {
    TempDir full, roomy;
    g_fullFolder = full.path();
    g_roomyFolder = roomy.path();
    // The files on the roomy disk are the oldest of all, so choosing the oldest without regard to
    // the disk would take them first.
    const struct {
        std::string path;
        int age_days;
        bool kept;
    } files[] = {
        {full.file("cam 01-01-000000.avi"), 9, false},
        {full.file("cam 01-02-000000.avi"), 8, false},
        {full.file("cam 01-03-000000.avi"), 7, true},  // cam's newest
        {full.file("door 01-01-000000.avi"), 9, true}, // door's only one
        {roomy.file("cam 01-01-000000.avi"), 10, true},
        {roomy.file("cam 01-02-000000.avi"), 10, true},
    };
    for (const auto& file : files)
        MakeFile(file.path, 1000, file.age_days);
    CJanitor janitor(
        [&] {
            RetentionConfig config;
            for (const std::string& folder : {full.path(), roomy.path()})
                config.rules.push_back({folder, &IsRecordingName, 0, &RecordingSeries});
            // 1 TiB is far above the six files' 6000 bytes, so the size limit deletes nothing and
            // both deletions come from the lack of free space.
            config.maxBytes = uint64_t(1) << 40;
            return config;
        },
        &TwoDisks);
    EXPECT_EQ(janitor.runPass(kNow_s, false), 2);
    for (const auto& file : files)
        EXPECT_EQ(HasFile(file.path), file.kept) << file.path;
    g_fullFolder.clear();
    g_roomyFolder.clear();
}

// What the janitor deletes is marked deleted in its event, which stays.
TEST(Janitor, MarksADeletedFileInItsEvent) {
    TempDir folder;
    const std::string old = folder.file("cam 07-10-120000.avi");
    const std::string young = folder.file("cam 07-20-120000.avi");
    MakeFile(old, 1000, 5);
    MakeFile(young, 1000, 1);
    CEventRecord record;
    ASSERT_TRUE(record.start(folder.file("events.db")));
    // The event calls are static and the janitor is not handed the record, so the record must
    // already be started here and stay so until the pass is over.
    const int64_t id = CEventRecord::NewEventId();
    CEventRecord::EventStarted(id, "cam", MakeLocalTime(2026, 7, 10, 12, 0, 0));
    CEventRecord::FileMade(id, CEventRecord::FileKind::Clip, old.c_str());
    CEventRecord::FileMade(id, CEventRecord::FileKind::Clip, young.c_str());
    CJanitor janitor([&] { return Config(folder.path(), 0, 3); });
    EXPECT_EQ(janitor.runPass(kNow_s, true), 1);
    record.stop();
    std::vector<EventRow> rows;
    std::string error;
    ASSERT_TRUE(CEventRecord::Read(folder.file("events.db"), {}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].files.size(), 2u);
    // Files come back in the order they were reported: first the 5-day-old one, over the 3-day
    // limit, then the 1-day-old one, which has no deletion time.
    EXPECT_FALSE(rows[0].files[0].deletedAt.empty());
    EXPECT_TRUE(rows[0].files[1].deletedAt.empty());
}
