#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "RecordTestSupport.h"
#include "base/Thread.h"
#include "record/CAviWriter.h"
#include "record/CVideoCompressor.h"
#include "record/RecordFrame.h"

namespace {

constexpr FOURCC kDivx = MakeFourCC('D', 'I', 'V', 'X');
constexpr int kFps = 20;

// The child records like a camera (kFps frames a second) and reports each
// frame written; it never closes the file.
[[noreturn]] void recordUntilKilled(const std::string& path, int reportFd) {
    CVideoCompressor compressor;
    CAviWriter writer;
    if (!compressor.open(kDivx, FrameHeader(160, 120), 8000, 0) || !compressor.beginSequence() ||
        !writer.openFile(path.c_str()) ||
        !writer.createStreams(compressor.outputFormat(), compressor.outputFormatSize(), kDivx, kFps,
                              8000))
        _exit(2);
    for (int n = 0;; ++n) {
        char text[32];
        snprintf(text, sizeof text, "12-14 05:%02d:%02d", n / kFps / 60, n / kFps % 60);
        if (RecordFrame(compressor, writer, SyntheticFrame(160, 120, n).data(), text)) {
            const int written = writer.videoFrames();
            if (write(reportFd, &written, sizeof written) != sizeof written)
                _exit(3);
        }
        SleepMs(1000 / kFps);
    }
}

int readInt(const std::vector<std::vector<std::string>>& rows, size_t row) {
    return rows.size() > row && !rows[row].empty() ? ToNumber(rows[row][0]) : -1;
}

} // namespace

// A recording cut off by SIGKILL keeps everything but about its last second.
TEST(CrashSurvival, KilledRecordingPlaysUpToItsLastSecond) {
    const std::string path = TempPath("killed.avi");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        recordUntilKilled(path, pipeFds[1]);
    }
    close(pipeFds[1]);
    int written = 0;
    while (written < 3 * kFps + 7 &&
           read(pipeFds[0], &written, sizeof written) == static_cast<ssize_t>(sizeof written)) {
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(written, 3 * kFps + 7);

    // What the header and index promise, and what a reader really decodes.
    int probeStatus = 0;
    const auto promised =
        Ffprobe("-select_streams v:0 -show_entries stream=nb_frames", path, &probeStatus);
    EXPECT_EQ(probeStatus, 0);
    const auto decoded =
        Ffprobe("-count_frames -show_entries stream=nb_read_frames -select_streams v:0", path);
    const auto texts = Ffprobe("-count_packets -show_entries stream=nb_read_packets "
                               "-select_streams 1",
                               path);
    // One second of frames, plus the one in flight when the kill came.
    const int lost = kFps + 1;
    EXPECT_GE(readInt(promised, 0), written - lost);
    EXPECT_LE(readInt(promised, 0), written + 1);
    EXPECT_GE(readInt(decoded, 0), written - lost);
    EXPECT_LE(readInt(decoded, 0), written + 1);
    EXPECT_GE(readInt(texts, 0), written - lost);
}
