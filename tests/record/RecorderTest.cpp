#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "base/FileUtil.h"
#include "record/CAviWriter.h"
#include "record/CRecorder.h"
#include "record/CVideoCompressor.h"

namespace {

constexpr FOURCC kDivx = MakeFourCC('D', 'I', 'V', 'X');
constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kFps = 15;

// A clock one second further at every reading, so every file of a
// recording gets a name of its own.
SYSTEMTIME g_clock;
void steppingClock(SYSTEMTIME& now) {
    g_clock.wSecond = static_cast<uint16_t>((g_clock.wSecond + 1) % 60);
    if (g_clock.wSecond == 0)
        g_clock.wMinute = static_cast<uint16_t>((g_clock.wMinute + 1) % 60);
    now = g_clock;
}

RecordingFormat divxFormat() {
    RecordingFormat format;
    format.code = kDivx;
    format.header = FrameHeader(kWidth, kHeight);
    format.fps = kFps;
    format.quality = 8000;
    return format;
}

// A fresh folder for one case's files.
std::string freshFolder(const std::string& name) {
    const std::string folder = TempPath(name.c_str());
    RunCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
    return folder;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::string listing = RunCommand("ls '" + folder + "'");
    size_t start = 0;
    for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1)
        files.push_back(folder + "/" + listing.substr(start, end - start));
    return files;
}

int decodedFrames(const std::string& path, int* status = nullptr) {
    const auto rows = Ffprobe(
        "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", path, status);
    return rows.size() == 1 && !rows[0].empty() ? ToNumber(rows[0][0]) : -1;
}

// Flags of the first video packet ("K_" for a key frame).
std::string firstPacketFlags(const std::string& path) {
    const auto rows =
        Ffprobe("-select_streams v:0 -read_intervals %+#1 -show_entries packet=flags", path);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// The frame count an end message gives ("holds the N frames"); -1 when none.
int framesInMessage(const CStr& message) {
    const std::string text = message.c_str();
    const size_t at = text.find("holds the ");
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + strlen("holds the "));
}

struct Recording {
    CRecorder recorder;
    explicit Recording(const AviWriterLimits& limits = AviWriterLimits()) : recorder(limits) {}
    RecordedFrame frame(int n, const char* timeText) {
        return RecordSyntheticFrame(recorder, kWidth, kHeight, n, timeText);
    }
};

} // namespace

// A file near its index or size limit goes on in the next file of the
// naming rule, which opens with a key frame; no frame is lost on the way.
TEST(Recorder, FullFileGoesOnInTheNextFileAtAKeyFrame) {
    struct Case {
        const char* name;
        AviWriterLimits limits;
    };
    AviWriterLimits fewChunks;
    fewChunks.index = {4, 8, 64};
    AviWriterLimits smallFiles;
    smallFiles.fileBytes = 60000;
    const Case cases[] = {{"index", fewChunks}, {"size", smallFiles}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = freshFolder(std::string("roll-") + c.name);
        const CRecordingNamer namer(folder.c_str(), "Cam   NO.1", &steppingClock);
        Recording rec(c.limits);
        ASSERT_EQ(rec.recorder.start(namer.pathNow().c_str(), divxFormat(), namer),
                  RecordingStartError::None);
        const int frames = 300;
        for (int n = 0; n < frames; ++n)
            ASSERT_EQ(rec.frame(n, "12-14"), RecordedFrame::Written) << n;
        rec.recorder.stop("test ends");

        const std::vector<std::string> files = filesIn(folder);
        ASSERT_GE(files.size(), 3u);
        int total = 0;
        for (const std::string& file : files) {
            int status = -1;
            const int decoded = decodedFrames(file, &status);
            EXPECT_EQ(status, 0) << file;
            EXPECT_GT(decoded, 0) << file;
            EXPECT_EQ(firstPacketFlags(file), "K_") << file;
            total += decoded;
        }
        EXPECT_EQ(total, frames);
        EXPECT_NE(LogText().find("Recording continued: " + files[0] + " is full after "),
                  std::string::npos);
    }
}

// Without a rule for the next name a full file ends the recording, and the
// operator is told; it is never left to drop frames.
TEST(Recorder, FullFileWithoutNextNameEndsTheRecordingWithAMessage) {
    AviWriterLimits limits;
    limits.index = {3, 4, 8};
    Recording rec(limits);
    const std::string path = freshFolder("no-next") + "/full.avi";
    ASSERT_EQ(rec.recorder.start(path.c_str(), divxFormat(), CRecordingNamer()),
              RecordingStartError::None);
    int written = 0;
    RecordedFrame result = RecordedFrame::Written;
    for (int n = 0; n < 200 && result == RecordedFrame::Written; ++n)
        if ((result = rec.frame(n, "t")) == RecordedFrame::Written)
            ++written;
    ASSERT_EQ(result, RecordedFrame::Ended);
    EXPECT_FALSE(rec.recorder.isRecording());
    CStr message;
    ASSERT_TRUE(rec.recorder.takeEndMessage(message));
    EXPECT_NE(std::string(message.c_str()).find("the index of the file is full"), std::string::npos)
        << message.c_str();
    EXPECT_FALSE(rec.recorder.takeEndMessage(message));
    // The frame whose text found no room is in the file.
    const int held = framesInMessage(message);
    EXPECT_TRUE(held == written || held == written + 1) << held;
    EXPECT_EQ(decodedFrames(path), held);
}

// A write that fails ends the recording: the file is complete up to its
// last frame (or removed when it holds none), the operator's message and
// the log say why.
TEST(Recorder, FailedWriteEndsTheRecordingWithAValidFile) {
    struct Case {
        const char* name;
        CWriteFaults::Kind kind;
        int failAt;
        const char* reason;
    };
    const Case cases[] = {
        {"disk-full", CWriteFaults::DiskFull, 40, "No space left on device"},
        {"io-error", CWriteFaults::IoError, 25, "Input/output error"},
        {"full-at-first-frame", CWriteFaults::DiskFull, 2, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = freshFolder(c.name) + "/fault.avi";
        CWriteFaults faults(c.kind, c.failAt);
        Recording rec;
        rec.recorder.setWriteFaults(&faults);
        ASSERT_EQ(rec.recorder.start(path.c_str(), divxFormat(), CRecordingNamer()),
                  RecordingStartError::None);
        int written = 0;
        RecordedFrame result = RecordedFrame::Written;
        for (int n = 0; n < 500 && result != RecordedFrame::Ended; ++n)
            if ((result = rec.frame(n, "t")) == RecordedFrame::Written)
                ++written;
        ASSERT_EQ(result, RecordedFrame::Ended);
        EXPECT_EQ(rec.frame(0, "t"), RecordedFrame::Skipped);
        CStr message;
        ASSERT_TRUE(rec.recorder.takeEndMessage(message));
        EXPECT_NE(std::string(message.c_str()).find(c.reason), std::string::npos)
            << message.c_str();
        // A frame whose video went in before its text failed is in the file.
        const int held = written == 0 && !FileExists(path.c_str()) ? 0 : framesInMessage(message);
        EXPECT_TRUE(held == written || held == written + 1) << held << " " << message.c_str();
        const std::string stopped = "Recording stopped: " + path + ", " + std::to_string(held) +
                                    " frames (writing failed: " + c.reason + ")";
        EXPECT_NE(LogText().find(stopped), std::string::npos) << stopped;
        if (held == 0) {
            EXPECT_FALSE(FileExists(path.c_str()));
            EXPECT_NE(std::string(message.c_str()).find("the file is removed"), std::string::npos);
            continue;
        }
        int status = -1;
        EXPECT_EQ(decodedFrames(path, &status), held);
        EXPECT_EQ(status, 0);
    }
}

// A start that fails leaves nothing behind and says why.
TEST(Recorder, FailedStartLeavesNoFile) {
    const std::string folder = freshFolder("failed-start");
    {
        const std::string path = folder + "/header.avi";
        CWriteFaults faults(CWriteFaults::DiskFull, 1);
        Recording rec;
        rec.recorder.setWriteFaults(&faults);
        EXPECT_EQ(rec.recorder.start(path.c_str(), divxFormat(), CRecordingNamer()),
                  RecordingStartError::Streams);
        EXPECT_STREQ(rec.recorder.startError(), strerror(ENOSPC));
        EXPECT_FALSE(rec.recorder.isRecording());
    }
    {
        RecordingFormat tiny = divxFormat();
        tiny.header = FrameHeader(1, 1);
        Recording rec;
        EXPECT_EQ(rec.recorder.start((folder + "/tiny.avi").c_str(), tiny, CRecordingNamer()),
                  RecordingStartError::Compressor);
        EXPECT_NE(std::string(rec.recorder.startError()).find("can not record frames of 1 x 1"),
                  std::string::npos)
            << rec.recorder.startError();
    }
    EXPECT_TRUE(filesIn(folder).empty());
}

// Only frames of the recording's own size reach the compressor; a frame
// that is not recording is skipped too.
TEST(Recorder, FramesOfAnotherFormatAreSkipped) {
    const std::string path = freshFolder("other-format") + "/other.avi";
    Recording rec;
    const std::vector<uint8_t> frame = SyntheticFrame(kWidth, kHeight, 0);
    const int32_t bytes = static_cast<int32_t>(frame.size());
    EXPECT_EQ(rec.recorder.frame(frame.data(), bytes, FrameHeader(kWidth, kHeight), "t"),
              RecordedFrame::Skipped);
    ASSERT_EQ(rec.recorder.start(path.c_str(), divxFormat(), CRecordingNamer()),
              RecordingStartError::None);
    struct Case {
        const char* name;
        BITMAPINFOHEADER header;
        int32_t length;
    };
    const Case cases[] = {
        {"narrower", FrameHeader(kWidth - 4, kHeight), bytes},
        {"lower", FrameHeader(kWidth, kHeight / 2), bytes},
        {"short", FrameHeader(kWidth, kHeight), bytes - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rec.recorder.frame(frame.data(), c.length, c.header, "t"), RecordedFrame::Skipped)
            << c.name;
    EXPECT_EQ(rec.frame(1, "t"), RecordedFrame::Written);
    rec.recorder.stop("test ends");
    EXPECT_EQ(decodedFrames(path), 1);
}
