/*
 * Records onto a 4 MiB tmpfs until no space is left and checks that CRecorder ends by itself,
 * gives the reason and leaves a file that plays in full. SmallDisk mounts the file system when it
 * is built and unmounts it when it is destroyed. The number of frames reported as Written is then
 * compared with the end message and with what ffprobe counts in both streams.
 */
#include <gtest/gtest.h>

#include <string>

#include "RecordTestSupport.h"
#include "base/FileUtil.h"
#include "record/CAviWriter.h"
#include "record/CRecorder.h"
#include "record/CVideoCompressor.h"

namespace {

// A small file system of its own that fills up for real (needs root).
struct SmallDisk {
    std::string folder = TempPath("small-disk");
    bool mounted = false;
    SmallDisk() {
        int status = -1;
        RunCommand("mkdir -p '" + folder + "' && mount -t tmpfs -o size=4m tmpfs '" + folder +
                       "' 2>&1",
                   &status);
        // The commands are joined with &&, so 0 means that the folder exists and the mount worked.
        // The destructor unmounts on the strength of this flag.
        mounted = status == 0;
    }
    ~SmallDisk() {
        if (mounted)
            RunCommand("umount '" + folder + "'");
    }
};

} // namespace

// Frames until the disk is full: the recording then ends by itself and the
// file plays every frame written before.
TEST(FullDisk, RecordingEndsCleanlyWhenTheDiskIsFull) {
    // Declared before the recorder and so destroyed after it: a file still open on the disk would
    // keep umount from working.
    SmallDisk disk;
    ASSERT_TRUE(disk.mounted) << "a 4 MiB tmpfs can not be mounted at " << disk.folder;
    const std::string path = disk.folder + "/full.avi";
    CRecorder recorder;
    RecordingFormat format;
    format.code = MakeFourCC('F', 'F', 'V', '1');
    format.header = FrameHeader(160, 120);
    format.fps = 15;
    ASSERT_EQ(recorder.start(path.c_str(), format, CRecordingNamer()), RecordingStartError::None);
    int written = 0;
    RecordedFrame result = RecordedFrame::Written;
    // The 2000 ends the loop should the disk never fill. The frame that returns Ended is not
    // counted.
    for (int n = 0; n < 2000 && result != RecordedFrame::Ended; ++n)
        if ((result = RecordSyntheticFrame(recorder, 160, 120, n, "12-14 05:00:00")) ==
            RecordedFrame::Written)
            ++written;
    ASSERT_EQ(result, RecordedFrame::Ended);
    ASSERT_GT(written, 10);
    CStr message;
    ASSERT_TRUE(recorder.takeEndMessage(message));
    EXPECT_NE(std::string(message.c_str()).find("No space left on device"), std::string::npos);
    EXPECT_NE(std::string(message.c_str()).find(std::to_string(written) + " frames"),
              std::string::npos)
        << message.c_str();

    int status = -1;
    const auto streams = Ffprobe("-count_frames -count_packets -show_entries "
                                 "stream=codec_type,nb_read_frames,nb_read_packets",
                                 path, &status);
    EXPECT_EQ(status, 0);
    const std::string count = std::to_string(written);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0], (std::vector<std::string>{"video", count, count}));
    // Each written frame has one text sample, so the packet count, last in the row, must match
    // too.
    EXPECT_EQ(streams[1].back(), count);

    // The next start on the full disk fails and leaves nothing behind.
    const std::string next = disk.folder + "/next.avi";
    EXPECT_NE(recorder.start(next.c_str(), format, CRecordingNamer()), RecordingStartError::None);
    EXPECT_FALSE(FileExists(next.c_str()));
}
