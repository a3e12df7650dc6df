#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "base/FileUtil.h"
#include "record/CRecorder.h"
#include "record/CompressorCatalog.h"

namespace {

constexpr FOURCC kH264 = MakeFourCC('H', '2', '6', '4');
constexpr FOURCC kDivx = MakeFourCC('D', 'I', 'V', 'X');
constexpr FOURCC kFmp4 = MakeFourCC('F', 'M', 'P', '4');
constexpr FOURCC kMjpg = MakeFourCC('M', 'J', 'P', 'G');
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 25;

// How a camera's stream is made and what ffprobe calls it.
struct StreamKind {
    const char* name;
    FOURCC compressor;
    FOURCC streamCode;
    const char* codecName;
    const char* tag;
};
const StreamKind kKinds[] = {
    {"h264", kH264, kH264, "h264", "H264"},
    {"mpeg4", kDivx, kFmp4, "mpeg4", "FMP4"},
    {"mjpeg", kMjpg, kMjpg, "mjpeg", "MJPG"},
};

RecordingFormat streamFormat(FOURCC code, int width = kWidth, int height = kHeight) {
    RecordingFormat format;
    format.code = code;
    format.header = FrameHeader(width, height);
    format.fps = kFps;
    format.cameraStream = true;
    return format;
}

std::string freshFolder(const std::string& name) {
    const std::string folder = TempPath(("stream-" + name).c_str());
    RunCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
    return folder;
}

// What ffprobe reads of a file's video packets.
struct ProbedPackets {
    std::vector<std::string> flags; // "K_" for a key frame
    std::vector<long long> sizes;
};

ProbedPackets probePackets(const std::string& path) {
    ProbedPackets out;
    for (const auto& row : Ffprobe("-select_streams v:0 -show_entries packet=flags,size", path)) {
        if (row.size() != 2)
            continue;
        out.sizes.push_back(ToNumber(row[0]));
        out.flags.push_back(row[1]);
    }
    return out;
}

int decodedFrames(const std::string& path, int* status = nullptr) {
    const auto rows = Ffprobe(
        "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", path, status);
    return rows.size() == 1 && !rows[0].empty() ? ToNumber(rows[0][0]) : -1;
}

// The packets a recording was given, and those it should hold.
struct Fed {
    std::vector<long long> sizes;
    std::vector<std::string> flags;
};

// Feeds packets first...last of the stream, key frames where asked.
Fed feed(CRecorder& recorder, CPacketStream& stream, int first, int last,
         const std::vector<int>& keys) {
    Fed written;
    for (int n = first; n <= last; ++n) {
        EncodedPacket packet;
        const bool key = std::find(keys.begin(), keys.end(), n) != keys.end();
        if (!stream.next(n, key, packet)) {
            ADD_FAILURE() << "packet " << n << " not made";
            break;
        }
        if (recorder.packet(packet, "12/14 12:00:00:000") == RecordedFrame::Written) {
            written.sizes.push_back(packet.size);
            written.flags.push_back(packet.keyFrame ? "K_" : "__");
        }
    }
    return written;
}

} // namespace

// A recording started in the middle of a stream begins at its next key
// frame and holds the camera's packets byte for byte, flagged as they came,
// each with its time text; ffprobe decodes every one.
TEST(CameraStreamRecording, HoldsThePacketsFromTheNextKeyFrame) {
    for (const StreamKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        CPacketStream stream;
        ASSERT_TRUE(stream.open(kind.compressor, kind.streamCode, kWidth, kHeight));
        CRecorder recorder;
        // Packets before the start go nowhere.
        Fed before = feed(recorder, stream, 0, 4, {0});
        EXPECT_TRUE(before.sizes.empty());
        const std::string path = freshFolder(kind.name) + "/stream.avi";
        ASSERT_EQ(recorder.start(path.c_str(), streamFormat(kind.streamCode), CRecordingNamer()),
                  RecordingStartError::None);
        EXPECT_TRUE(recorder.isRecordingStream());
        const Fed written = feed(recorder, stream, 5, 40, {12, 30});
        recorder.stop("test ends");

        ASSERT_FALSE(written.sizes.empty());
        // Motion JPEG has only key frames: it starts at once.
        EXPECT_EQ(written.sizes.size(), kind.streamCode == kMjpg ? 36u : 29u);
        const ProbedPackets probed = probePackets(path);
        EXPECT_EQ(probed.sizes, written.sizes);
        EXPECT_EQ(probed.flags, written.flags);
        ASSERT_FALSE(probed.flags.empty());
        EXPECT_EQ(probed.flags[0], "K_");
        int status = -1;
        EXPECT_EQ(decodedFrames(path, &status), static_cast<int>(written.sizes.size()));
        EXPECT_EQ(status, 0);

        // ffprobe prints the fields in its own order.
        const auto streams = Ffprobe("-show_entries stream=codec_type,codec_name,codec_tag_string,"
                                     "width,height,r_frame_rate",
                                     path);
        ASSERT_EQ(streams.size(), 2u);
        const std::vector<std::string> video = {
            kind.codecName,          "video", kind.tag, std::to_string(kWidth),
            std::to_string(kHeight), "25/1"};
        EXPECT_EQ(streams[0], video);
        ASSERT_FALSE(streams[1].empty());
        EXPECT_EQ(streams[1][1], "subtitle");
        const std::vector<std::string> texts = TextSamples(path);
        EXPECT_EQ(texts.size(), written.sizes.size());
        if (!texts.empty()) {
            EXPECT_EQ(texts[0], "12/14 12:00:00:000");
        }
        EXPECT_NE(LogText().find("Recording started: " + path +
                                 " (Camera stream (no re-encoding), " + kind.tag +
                                 ", 160 x 120, 25 FPS)"),
                  std::string::npos);
    }
}

// A stream that breaks off goes on at its next key frame: what a decoder
// cannot use is never written.
TEST(CameraStreamRecording, InterruptedStreamGoesOnAtTheNextKeyFrame) {
    CPacketStream stream;
    ASSERT_TRUE(stream.open(kH264, kH264, kWidth, kHeight));
    CRecorder recorder;
    const std::string path = freshFolder("gap") + "/gap.avi";
    ASSERT_EQ(recorder.start(path.c_str(), streamFormat(kH264), CRecordingNamer()),
              RecordingStartError::None);
    const Fed first = feed(recorder, stream, 0, 9, {0});
    recorder.streamInterrupted();
    const Fed second = feed(recorder, stream, 10, 29, {20});
    recorder.stop("test ends");
    EXPECT_EQ(first.sizes.size(), 10u);
    EXPECT_EQ(second.sizes.size(), 10u);
    ASSERT_FALSE(second.flags.empty());
    EXPECT_EQ(second.flags[0], "K_");
    int status = -1;
    EXPECT_EQ(decodedFrames(path, &status), 20);
    EXPECT_EQ(status, 0);
}

// A camera whose stream comes back with another codec or size ends the
// recording cleanly: the file holds the old stream, the window is told
// once, and the log says why. Nothing written yet: no file is left.
TEST(CameraStreamRecording, StreamThatChangesEndsTheRecording) {
    struct Case {
        const char* name;
        FOURCC compressor, code;
        int width, height;
        int packetsBefore;
        const char* change;
    };
    const Case cases[] = {
        {"codec", kMjpg, kMjpg, kWidth, kHeight, 6,
         "the camera's stream changed to MJPG, 160 x 120"},
        {"size", kH264, kH264, 320, 240, 6, "the camera's stream changed to H264, 320 x 240"},
        {"at-once", kMjpg, kMjpg, kWidth, kHeight, 0,
         "the camera's stream changed to MJPG, 160 x 120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPacketStream before, after;
        ASSERT_TRUE(before.open(kH264, kH264, kWidth, kHeight));
        ASSERT_TRUE(after.open(c.compressor, c.code, c.width, c.height));
        CRecorder recorder;
        CRecordingEndCounter events;
        recorder.setEvents(&events);
        const std::string path = freshFolder(c.name) + "/change.avi";
        ASSERT_EQ(recorder.start(path.c_str(), streamFormat(kH264), CRecordingNamer()),
                  RecordingStartError::None);
        if (c.packetsBefore > 0)
            feed(recorder, before, 0, c.packetsBefore - 1, {0});
        EncodedPacket packet;
        ASSERT_TRUE(after.next(0, true, packet));
        EXPECT_EQ(recorder.packet(packet, "t"), RecordedFrame::Ended);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(recorder.packet(packet, "t"), RecordedFrame::Skipped);
        EXPECT_EQ(events.ended.load(), 1);
        CStr message;
        ASSERT_TRUE(recorder.takeEndMessage(message));
        EXPECT_NE(std::string(message.c_str()).find(c.change), std::string::npos)
            << message.c_str();
        const std::string stopped = "Recording stopped: " + path + ", " +
                                    std::to_string(c.packetsBefore) + " frames (" + c.change + ")";
        EXPECT_NE(LogText().find(stopped), std::string::npos) << stopped;
        if (c.packetsBefore == 0) {
            EXPECT_FALSE(FileExists(path.c_str()));
            continue;
        }
        int status = -1;
        EXPECT_EQ(decodedFrames(path, &status), c.packetsBefore);
        EXPECT_EQ(status, 0);
    }
}

// A recording with a next name goes on when the camera's stream changes:
// each file holds one format, its header says which, and each new file
// starts at the new stream's first key frame.
TEST(CameraStreamRecording, StreamThatChangesGoesOnInANewFile) {
    const std::string folder = freshFolder("follow");
    static SYSTEMTIME clock{2026, 12, 1, 14, 12, 0, 0, 0};
    const CRecordingNamer namer(folder.c_str(), "Net cam", [](SYSTEMTIME& now) {
        clock.wSecond = static_cast<uint16_t>((clock.wSecond + 1) % 60);
        now = clock;
    });
    const struct {
        FOURCC compressor, code;
        int width, height;
        const char* probed; // codec, width, height, frames as ffprobe reads them
    } streams[] = {
        {kH264, kH264, kWidth, kHeight, "h264,160,120,6"},
        {kH264, kH264, 320, 240, "h264,320,240,2"},
        {kMjpg, kMjpg, kWidth, kHeight, "mjpeg,160,120,4"},
    };
    CRecorder recorder;
    CRecordingEndCounter events;
    recorder.setEvents(&events);
    ASSERT_EQ(recorder.start(namer.pathNow().c_str(), streamFormat(kH264), namer),
              RecordingStartError::None);
    for (const auto& stream : streams) {
        CPacketStream packets;
        ASSERT_TRUE(packets.open(stream.compressor, stream.code, stream.width, stream.height));
        // A changed stream is joined in its middle: its packets before its
        // next key frame cannot be decoded, and are left out.
        const bool joined = &stream != streams;
        EncodedPacket unseen;
        for (int n = 0; joined && n < 2; ++n)
            ASSERT_TRUE(packets.next(n, n == 0, unseen));
        feed(recorder, packets, joined ? 2 : 0, 5, {joined ? 4 : 0});
    }
    EXPECT_TRUE(recorder.isRecording());
    recorder.stop("test ends");
    EXPECT_EQ(events.ended.load(), 0);
    const std::vector<std::string> files = ListFolder(folder);
    ASSERT_EQ(files.size(), 3u);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = folder + "/" + files[i];
        int status = -1;
        const auto rows = Ffprobe("-count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,width,height,nb_read_frames",
                                  path, &status);
        EXPECT_EQ(status, 0) << path;
        ASSERT_EQ(rows.size(), 1u) << path;
        std::string probed;
        for (const std::string& field : rows[0])
            probed += (probed.empty() ? "" : ",") + field;
        EXPECT_EQ(probed, streams[i].probed) << path;
        EXPECT_EQ(probePackets(path).flags.at(0), "K_") << path;
    }
}

// A full file goes on in the next one at a key frame of the camera's
// stream; every file starts with one and no packet is lost.
TEST(CameraStreamRecording, FullFileGoesOnAtTheCamerasKeyFrame) {
    const std::string folder = freshFolder("roll");
    static SYSTEMTIME clock{2026, 12, 1, 14, 12, 0, 0, 0};
    const CRecordingNamer namer(folder.c_str(), "Net cam", [](SYSTEMTIME& now) {
        clock.wSecond = static_cast<uint16_t>((clock.wSecond + 1) % 60);
        now = clock;
    });
    AviWriterLimits limits;
    limits.index = {4, 8, 64};
    CRecorder recorder(limits);
    CPacketStream stream;
    ASSERT_TRUE(stream.open(kH264, kH264, kWidth, kHeight));
    ASSERT_EQ(recorder.start(namer.pathNow().c_str(), streamFormat(kH264), namer),
              RecordingStartError::None);
    std::vector<int> keys;
    for (int n = 0; n < 300; n += 25)
        keys.push_back(n);
    const Fed written = feed(recorder, stream, 0, 299, keys);
    recorder.stop("test ends");
    EXPECT_EQ(written.sizes.size(), 300u);

    const std::string listing = RunCommand("ls '" + folder + "'");
    std::vector<std::string> files;
    for (size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos;
         start = end + 1)
        files.push_back(folder + "/" + listing.substr(start, end - start));
    ASSERT_GE(files.size(), 2u);
    int total = 0;
    for (const std::string& file : files) {
        int status = -1;
        total += decodedFrames(file, &status);
        EXPECT_EQ(status, 0) << file;
        const ProbedPackets probed = probePackets(file);
        ASSERT_FALSE(probed.flags.empty()) << file;
        EXPECT_EQ(probed.flags[0], "K_") << file;
    }
    EXPECT_EQ(total, 300);
}

// A failed write ends a camera-stream recording as it ends any other.
TEST(CameraStreamRecording, FailedWriteEndsTheRecording) {
    const std::string path = freshFolder("fault") + "/fault.avi";
    CWriteFaults faults(CWriteFaults::DiskFull, 20);
    CRecorder recorder;
    recorder.setWriteFaults(&faults);
    CPacketStream stream;
    ASSERT_TRUE(stream.open(kMjpg, kMjpg, kWidth, kHeight));
    ASSERT_EQ(recorder.start(path.c_str(), streamFormat(kMjpg), CRecordingNamer()),
              RecordingStartError::None);
    RecordedFrame result = RecordedFrame::Written;
    int written = 0;
    for (int n = 0; n < 200 && result != RecordedFrame::Ended; ++n) {
        EncodedPacket packet;
        ASSERT_TRUE(stream.next(n, false, packet));
        if ((result = recorder.packet(packet, "t")) == RecordedFrame::Written)
            ++written;
    }
    ASSERT_EQ(result, RecordedFrame::Ended);
    CStr message;
    ASSERT_TRUE(recorder.takeEndMessage(message));
    EXPECT_NE(std::string(message.c_str()).find("No space left on device"), std::string::npos);
    const int decoded = decodedFrames(path);
    EXPECT_TRUE(decoded == written || decoded == written + 1) << decoded << " " << written;
}

// Raw frames never reach a camera-stream recording, packets never reach a
// re-encoded one, and a stream format without code or size is refused
// before any file is made.
TEST(CameraStreamRecording, KeepsApartFromRawFrames) {
    const std::string folder = freshFolder("apart");
    CPacketStream stream;
    ASSERT_TRUE(stream.open(kMjpg, kMjpg, kWidth, kHeight));
    EncodedPacket packet;
    ASSERT_TRUE(stream.next(0, true, packet));
    {
        CRecorder recorder;
        const std::string path = folder + "/stream.avi";
        ASSERT_EQ(recorder.start(path.c_str(), streamFormat(kMjpg), CRecordingNamer()),
                  RecordingStartError::None);
        EXPECT_EQ(RecordSyntheticFrame(recorder, kWidth, kHeight, 0, "t"), RecordedFrame::Skipped);
        EXPECT_EQ(recorder.packet(packet, "t"), RecordedFrame::Written);
    }
    {
        CRecorder recorder;
        RecordingFormat divx = streamFormat(kDivx);
        divx.cameraStream = false;
        const std::string path = folder + "/divx.avi";
        ASSERT_EQ(recorder.start(path.c_str(), divx, CRecordingNamer()), RecordingStartError::None);
        EXPECT_FALSE(recorder.isRecordingStream());
        EXPECT_EQ(recorder.packet(packet, "t"), RecordedFrame::Skipped);
        EXPECT_EQ(RecordSyntheticFrame(recorder, kWidth, kHeight, 0, "t"), RecordedFrame::Written);
    }
    struct Case {
        const char* name;
        RecordingFormat format;
    };
    const Case refused[] = {{"no-code", streamFormat(0)}, {"no-size", streamFormat(kMjpg, 0, 0)}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        CRecorder recorder;
        const std::string path = folder + "/" + c.name + ".avi";
        EXPECT_EQ(recorder.start(path.c_str(), c.format, CRecordingNamer()),
                  RecordingStartError::Compressor);
        EXPECT_STREQ(recorder.startError(), "the camera gives no stream to record");
        EXPECT_FALSE(FileExists(path.c_str()));
    }
}

// The exact bytes of a tiny camera-stream recording: the stream format
// carries the packets' code and size, the packets go in unchanged.
TEST(CameraStreamRecording, TinyFileMatchesGoldenBytes) {
    const std::string path = freshFolder("golden") + "/camera-stream.avi";
    CRecorder recorder;
    RecordingFormat format = streamFormat(kH264, 16, 8);
    format.fps = 14;
    format.quality = 7500;
    ASSERT_EQ(recorder.start(path.c_str(), format, CRecordingNamer()), RecordingStartError::None);
    struct Packet {
        const char* data;
        bool key;
    };
    const Packet packets[] = {{"nokey", false}, {"abc", true}, {"defg", false}, {"h", false}};
    for (const Packet& p : packets) {
        EncodedPacket packet;
        packet.data = reinterpret_cast<const uint8_t*>(p.data);
        packet.size = static_cast<int32_t>(strlen(p.data));
        packet.keyFrame = p.key;
        packet.code = kH264;
        packet.width = 16;
        packet.height = 8;
        recorder.packet(packet, p.data);
    }
    recorder.stop("test ends");

    const std::string golden = std::string(OMBREL_RECORD_TEST_DATA) + "/camera-stream.avi";
    if (getenv("OMBREL_UPDATE_GOLDEN"))
        RunCommand("cp '" + path + "' '" + golden + "'");
    const std::string expected = ReadFileBytes(golden);
    ASSERT_FALSE(expected.empty()) << golden;
    EXPECT_EQ(ReadFileBytes(path), expected);
}
