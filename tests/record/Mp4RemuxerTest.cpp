#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "RecordTestSupport.h"
#include "base/FileUtil.h"
#include "record/CMp4Remuxer.h"
#include "record/CRecorder.h"

namespace {

constexpr FOURCC kH264 = MakeFourCC('H', '2', '6', '4');
constexpr FOURCC kDivx = MakeFourCC('D', 'I', 'V', 'X');
constexpr FOURCC kFmp4 = MakeFourCC('F', 'M', 'P', '4');
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 25;

// A recording of a camera's own stream, packets 0...frames-1 with a key
// frame every keyEvery, as the recorder writes it for a network camera.
std::string recordStream(const std::string& path, FOURCC compressor, FOURCC code, int frames,
                         int keyEvery) {
    CPacketStream stream;
    if (!stream.open(compressor, code, kWidth, kHeight))
        return "";
    RecordingFormat format;
    format.code = code;
    format.header = FrameHeader(kWidth, kHeight);
    format.fps = kFps;
    format.cameraStream = true;
    CRecorder recorder;
    if (recorder.start(path.c_str(), format, CRecordingNamer()) != RecordingStartError::None)
        return "";
    for (int n = 0; n < frames; ++n) {
        EncodedPacket packet;
        if (!stream.next(n, n % keyEvery == 0, packet))
            return "";
        recorder.packet(packet, "01/03 12:00:00:000");
    }
    recorder.stop("test ends");
    return path;
}

CMp4Remuxer::Result remuxFile(const std::string& from, CMp4Remuxer& remuxer) {
    const int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << from;
    const CMp4Remuxer::Result result = remuxer.remux(fd, from.c_str());
    close(fd);
    return result;
}

int commandStatus(const std::string& command) {
    int status = -1;
    RunCommand(command, &status);
    return status;
}

// The top-level boxes of an MP4, in file order.
std::vector<std::string> topBoxes(const std::string& mp4) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at + 8 <= mp4.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(mp4.data() + at);
        const uint64_t size = (uint64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        names.emplace_back(mp4.data() + at + 4, 4);
        if (size < 8)
            break;
        at += size;
    }
    return names;
}

// codec, frames decoded, duration in seconds, as ffprobe reads the file.
struct Probed {
    std::string codec;
    long long frames = -1;
    std::string duration;
    std::string start;
    std::string format;
};

Probed probe(const std::string& path) {
    Probed out;
    const auto streams = Ffprobe(
        "-count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames", path);
    if (streams.size() == 1 && streams[0].size() == 2) {
        out.codec = streams[0][0];
        out.frames = ToNumber(streams[0][1]);
    }
    // ffprobe prints the names first, and they hold commas of their own.
    const auto format = Ffprobe("-show_entries format=format_name,start_time,duration", path);
    if (format.size() == 1 && format[0].size() >= 3) {
        const std::vector<std::string>& row = format[0];
        out.duration = row[row.size() - 1];
        out.start = row[row.size() - 2];
        for (size_t i = 0; i + 2 < row.size(); ++i)
            out.format += row[i] + ",";
    }
    return out;
}

// Whether the decoded pictures come out at times that only grow: a player
// shows them in the order of their times.
bool timesGrow(const std::string& path) {
    long long last = -1;
    const auto frames = Ffprobe("-select_streams v:0 -show_entries frame=pts", path);
    for (const auto& row : frames) {
        const long long pts = row.empty() ? -1 : ToNumber(row[0]);
        if (pts <= last)
            return false;
        last = pts;
    }
    return !frames.empty();
}

} // namespace

// A camera's H.264 stream and H.264 from the ffmpeg tools (with pictures
// decoded before they are shown) become MP4s of the same frames and length,
// shown in their order from the start, the index in front of the data so
// that a browser starts playing before the end arrives.
TEST(Mp4Remuxer, H264ClipBecomesAnMp4OfTheSameFrames) {
    const TempDir dir;
    const std::string& folder = dir.path();
    struct Case {
        const char* name;
        std::string avi;
        long long frames;
        const char* duration;
    };
    const std::string ffmpegAvi = folder + "/x264.avi";
    ASSERT_EQ(commandStatus("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -t 3 "
                            "-c:v libx264 -pix_fmt yuv420p '" +
                            ffmpegAvi + "'"),
              0);
    const Case cases[] = {
        {"camera stream", recordStream(folder + "/camera.avi", kH264, kH264, 60, 25), 60,
         "2.400000"},
        {"ffmpeg x264", ffmpegAvi, 30, "3.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.avi.empty());
        CMp4Remuxer remuxer;
        ASSERT_EQ(remuxFile(c.avi, remuxer), CMp4Remuxer::Result::Made) << remuxer.reason();
        const std::string mp4 = c.avi + ".mp4";
        ASSERT_TRUE(WriteFileBytes(mp4, remuxer.mp4()));
        const Probed avi = probe(c.avi);
        const Probed made = probe(mp4);
        EXPECT_EQ(made.codec, "h264");
        EXPECT_EQ(made.frames, c.frames);
        EXPECT_EQ(made.frames, avi.frames);
        EXPECT_EQ(made.duration, c.duration);
        EXPECT_EQ(made.start, "0.000000");
        EXPECT_TRUE(timesGrow(mp4));
        EXPECT_NE(made.format.find("mp4"), std::string::npos) << made.format;
        const std::vector<std::string> boxes = topBoxes(remuxer.mp4());
        ASSERT_GE(boxes.size(), 3u);
        EXPECT_EQ(boxes[0], "ftyp");
        EXPECT_EQ(boxes[1], "moov");
    }
}

// Clips a browser cannot play are named so, and the page offers them as a
// download; a file that is no AVI is a failure the log explains.
TEST(Mp4Remuxer, OtherClipsAreNotPlayable) {
    const TempDir dir;
    const std::string& folder = dir.path();
    const std::string text = folder + "/notes.avi";
    ASSERT_TRUE(WriteFileBytes(text, std::string(4096, 'x')));
    const std::string large = folder + "/large.avi";
    ASSERT_EQ(commandStatus("truncate -s 513M '" + large + "'"), 0);
    const struct {
        const char* name;
        std::string path;
        CMp4Remuxer::Result result;
        const char* reason;
    } cases[] = {
        {"mpeg4", recordStream(folder + "/mpeg4.avi", kDivx, kFmp4, 10, 5),
         CMp4Remuxer::Result::NotPlayable, "only clips of H.264 play in the browser"},
        {"too large", large, CMp4Remuxer::Result::NotPlayable,
         "the clip is too large to be played here"},
        {"no avi", text, CMp4Remuxer::Result::Failed, "the clip is no readable AVI file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMp4Remuxer remuxer;
        EXPECT_EQ(remuxFile(c.path, remuxer), c.result);
        EXPECT_EQ(std::string(remuxer.reason()).rfind(c.reason, 0), 0u) << remuxer.reason();
        EXPECT_TRUE(remuxer.mp4().empty());
    }
    EXPECT_NE(LogText().find("Clip " + text +
                             " cannot be made into an MP4: the clip is no "
                             "readable AVI file"),
              std::string::npos)
        << LogText();
}
