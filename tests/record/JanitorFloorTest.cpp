/*
 * Checks on a real 8 MiB tmpfs how CJanitor defends a minimum of free space. FreeSpaceFloor turns
 * the size of the disk into that minimum, and FillLeaving then writes a foreign file that pushes
 * free space below it. A pass either deletes old recordings until the floor is kept or, when it
 * may delete nothing, makes the running recording end at its next frame. The tests are skipped
 * where the tmpfs cannot be mounted.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/time.h>

#include <string>

#include "RecordTestSupport.h"
#include "SmallDisk.h"
#include "record/CJanitor.h"
#include "record/RecordingName.h"

namespace {

uint64_t FreeBytes(const std::string& path) {
    struct statvfs info;
    // f_bavail leaves out blocks reserved for root. The product is formed in 64 bits, and a failed
    // call gives 0, which reads as a full disk.
    return statvfs(path.c_str(), &info) == 0 ? uint64_t(info.f_bavail) * info.f_frsize : 0;
}

uint64_t TotalBytes(const std::string& path) {
    struct statvfs info;
    return statvfs(path.c_str(), &info) == 0 ? uint64_t(info.f_blocks) * info.f_frsize : 0;
}

// A foreign file that leaves `left` bytes free.
void FillLeaving(const std::string& folder, uint64_t left) {
    // Free space is measured here, so the other files of a test must already be on the disk. The
    // filler takes whole blocks, so slightly less than `left` may remain.
    const uint64_t free = FreeBytes(folder);
    ASSERT_GT(free, left);
    ASSERT_TRUE(WriteFileBytes(folder + "/filler", std::string(free - left, 'f')));
}

void MakeOld(const std::string& path, size_t bytes, int age_days) {
    ASSERT_TRUE(WriteFileBytes(path, std::string(bytes, 'x')));
    // The date is set after the content, because writing would bring it back to now.
    const time_t when = time(nullptr) - time_t(age_days) * 24 * 3600;
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

RetentionConfig Config(const std::string& folder, uint64_t maxBytes) {
    RetentionConfig config;
    config.rules.push_back({folder, &IsRecordingName, 0});
    config.maxBytes = maxBytes;
    return config;
}

} // namespace

// Under the floor the oldest of our files go first, only as many as needed;
// foreign files stay.
TEST(JanitorFloor, DeletesOurOldestFilesUntilTheFloorIsKept) {
    SmallDisk disk(TempPath("floor-delete"), "8m");
    if (!disk.mounted)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    // Two percent of 8 MiB: 8388608 / 50 = 167772 bytes.
    const uint64_t floor = FreeSpaceFloor(TotalBytes(disk.folder));
    // Day 1 becomes 9 days old and day 3 becomes 7, so 01-01 is the oldest and has to go first.
    for (int day = 1; day <= 3; ++day)
        MakeOld(disk.folder + "/cam 01-0" + std::to_string(day) + "-000000.avi", 100000, 10 - day);
    // Free space ends 50000 bytes short and a recording holds 100000, so deleting one is enough:
    // 117772 bytes become about 217772, above the floor of 167772.
    FillLeaving(disk.folder, floor - 50000);
    // A limit far above what is kept: only the floor deletes.
    CJanitor janitor([&] { return Config(disk.folder, uint64_t(1) << 40); });
    EXPECT_EQ(janitor.runPass(time(nullptr), true), 1);
    EXPECT_FALSE(HasFile(disk.folder + "/cam 01-01-000000.avi"));
    EXPECT_TRUE(HasFile(disk.folder + "/cam 01-02-000000.avi"));
    EXPECT_TRUE(HasFile(disk.folder + "/cam 01-03-000000.avi"));
    EXPECT_TRUE(HasFile(disk.folder + "/filler"));
    EXPECT_GE(FreeBytes(disk.folder), floor);
}

// With nothing of ours left to delete (and with no limit set, when nothing
// may be deleted at all), a recording on the disk stops cleanly before the
// disk is full: the file plays every frame, the log says why, once.
TEST(JanitorFloor, RecordingStopsCleanlyWhenNothingIsLeftToDelete) {
    for (const uint64_t maxBytes : {uint64_t(0), uint64_t(1) << 40}) {
        SCOPED_TRACE(maxBytes);
        SmallDisk disk(TempPath("floor-stop"), "8m");
        if (!disk.mounted)
            GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
        // The name falls under the retention rule, so when a limit is set the file survives
        // because it is still being written.
        const std::string path = disk.folder + "/cam 01-01-000000.avi";
        CRecorder recorder;
        RecordingFormat format;
        format.code = MakeFourCC('F', 'F', 'V', '1');
        format.header = FrameHeader(160, 120);
        format.fps = 15;
        ASSERT_EQ(recorder.start(path.c_str(), format, CRecordingNamer()),
                  RecordingStartError::None);
        int written = 0;
        for (; written < 5; ++written)
            ASSERT_EQ(RecordSyntheticFrame(recorder, 160, 120, written, "01-01 00:00:00"),
                      RecordedFrame::Written);
        // Half the floor is 83886 bytes: low enough to stop the recording, yet with room left to
        // finish the file.
        FillLeaving(disk.folder, FreeSpaceFloor(TotalBytes(disk.folder)) / 2);

        const size_t mark = LogSize();
        CJanitor janitor([&] { return Config(disk.folder, maxBytes); });
        EXPECT_EQ(janitor.runPass(time(nullptr), true), 0);
        // The second pass finds the same full disk, which is what lets the log check below show
        // that the message is not repeated.
        EXPECT_EQ(janitor.runPass(time(nullptr), true), 0);
        EXPECT_TRUE(HasFile(path));
        // The stop takes effect when the next frame arrives. That frame is not stored, so
        // `written` stays 5, the count the log and the file must show.
        EXPECT_EQ(RecordSyntheticFrame(recorder, 160, 120, written, "01-01 00:00:01"),
                  RecordedFrame::Ended);
        EXPECT_FALSE(recorder.isRecording());
        CStr message;
        ASSERT_TRUE(recorder.takeEndMessage(message));
        EXPECT_NE(std::string(message.c_str()).find("almost full"), std::string::npos);

        const std::string log = LogSince(mark);
        const std::string full = "Retention: the disk of " + disk.folder;
        EXPECT_NE(log.find(full), std::string::npos) << log;
        EXPECT_EQ(log.find(full), log.rfind(full)) << "said once: " << log;
        EXPECT_NE(log.find("Recording stopped: " + path + ", 5 frames (its disk is almost full"),
                  std::string::npos)
            << log;

        int status = -1;
        const auto streams =
            Ffprobe("-count_frames -show_entries stream=codec_type,nb_read_frames", path, &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0], (std::vector<std::string>{"video", "5"}));
    }
}
