#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "record/CAviWriter.h"
#include "record/CVideoCompressor.h"

namespace {

constexpr FOURCC kDivx = MakeFourCC('D', 'I', 'V', 'X');
constexpr int kFps = 60;
constexpr uint32_t kSampleBytes = 4u << 20;

// One real key frame of a tiny picture, padded large so that the file grows
// quickly without encoding every frame (decoders ignore the padding).
struct PaddedKeyFrame {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> format;
};

PaddedKeyFrame makePaddedKeyFrame() {
    PaddedKeyFrame frame;
    CVideoCompressor compressor;
    if (!compressor.open(kDivx, FrameHeader(64, 48), 8000, 0) || !compressor.beginSequence())
        return frame;
    bool key = true;
    int32_t size = 1 << 20;
    const uint8_t* data = nullptr;
    if (!compressor.compressFrame(SyntheticFrame(64, 48, 0).data(), key, size, data) || !key)
        return frame;
    frame.bytes.assign(kSampleBytes, 0);
    memcpy(frame.bytes.data(), data, static_cast<size_t>(size));
    frame.format.assign(compressor.outputFormat(),
                        compressor.outputFormat() + compressor.outputFormatSize());
    return frame;
}

int64_t fileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

} // namespace

// Above 4 GiB every offset and size of the old format has overflowed; the
// OpenDML segments and indexes must carry the whole file.
TEST(LargeFile, FileAboveFourGiBReadsWhole) {
    const PaddedKeyFrame frame = makePaddedKeyFrame();
    ASSERT_FALSE(frame.bytes.empty());
    const std::string path = TempPath("large.avi");
    const int frames = static_cast<int>((4.25 * (1ull << 30)) / kSampleBytes);
    {
        CAviWriter writer;
        ASSERT_TRUE(writer.openFile(path.c_str()));
        ASSERT_TRUE(writer.createStreams(
            frame.format.data(), static_cast<int32_t>(frame.format.size()), kDivx, kFps, 8000));
        for (int n = 0; n < frames; ++n) {
            ASSERT_TRUE(writer.writeVideo(frame.bytes.data(), kSampleBytes, true)) << n;
            ASSERT_TRUE(writer.writeText("12-14 05:00:00"));
        }
        ASSERT_TRUE(writer.close());
    }
    EXPECT_GT(fileSize(path), 4ll << 30);

    int status = 0;
    const auto streams =
        Ffprobe("-count_packets -show_entries stream=nb_frames,nb_read_packets", path, &status);
    EXPECT_EQ(status, 0);
    const std::string count = std::to_string(frames);
    EXPECT_EQ(streams, (std::vector<std::vector<std::string>>{{count, count}, {count, count}}));

    // Seeking near the end goes through the index into the last segment.
    const auto last = Ffprobe("-read_intervals " + std::to_string((frames - 3) / kFps) +
                                  "%+#1 -select_streams v:0 -show_entries packet=pts,pos",
                              path);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_GE(ToNumber(last[0][0]), (frames - 3) / kFps * kFps - 1);
    EXPECT_GT(ToNumber(last[0][1]), 4ll << 30);
    unlink(path.c_str());
}
