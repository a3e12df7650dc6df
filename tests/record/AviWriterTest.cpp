/*
 * Writes small AVI files and judges them by what ffprobe reads, by their raw bytes and by the
 * writer's own counters. Most tests take the same path: the compressor is opened, the writer opens
 * a file and gets its streams in the compressor's format, each frame goes in with a time text, and
 * close finishes the file. Video is stream 0 and text is stream 1. Others call the writer
 * directly, to check calls made out of order, writes that fail, or exact bytes that must not
 * depend on an encoder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "base/Thread.h"
#include "record/CAviWriter.h"
#include "record/CVideoCompressor.h"
#include "record/RecordFrame.h"

namespace {

constexpr FOURCC kDivx = MakeFourCC('D', 'I', 'V', 'X');

// A recording of `frames` real MPEG-4 frames of 96x64 at fps.
struct SmallRecording {
    CVideoCompressor compressor;
    CAviWriter writer;

    // The chain stops at the first failure and fixes the order: the output format is asked for
    // only once the compressor is open, and streams are created only in an open file.
    bool start(const std::string& path, int fps) {
        return compressor.open(kDivx, FrameHeader(96, 64), 8000, 0) && compressor.beginSequence() &&
               writer.openFile(path.c_str()) &&
               writer.createStreams(compressor.outputFormat(), compressor.outputFormatSize(), kDivx,
                                    fps, 8000);
    }
    bool frame(int n) {
        char text[32];
        snprintf(text, sizeof text, "12-14 05:00:%02d", n);
        // The synthetic frame is a temporary that lives until the end of this statement, so its
        // data pointer is good only during the call.
        return RecordFrame(compressor, writer, SyntheticFrame(96, 64, n).data(), text);
    }
};

std::vector<int> textPositions(const std::string& path) {
    std::vector<int> positions;
    // Rows are position, then size. Packets without bytes are dropped, so only positions that hold
    // a text are returned.
    for (const auto& row : Ffprobe("-select_streams 1 -show_entries packet=pts,size", path))
        if (row.size() == 2 && ToNumber(row[1]) > 0)
            positions.push_back(ToNumber(row[0]));
    return positions;
}

// Lets ffprobe read a snapshot while the writer still has the original open.
std::string copyOf(const std::string& path, const char* name) {
    const std::string copy = TempPath(name);
    RunCommand("cp '" + path + "' '" + copy + "'");
    return copy;
}

int videoPackets(const std::string& path) {
    // Counts the packets ffprobe really reads, not the number stated in the header; -1 means it
    // did not report exactly one video stream.
    const auto rows =
        Ffprobe("-count_packets -select_streams v:0 -show_entries stream=nb_read_packets", path);
    return rows.size() == 1 && !rows[0].empty() ? ToNumber(rows[0][0]) : -1;
}

} // namespace

TEST(AviWriter, ReaderSeesBothStreamsAsWritten) {
    const std::string path = TempPath("probe.avi");
    SmallRecording rec;
    ASSERT_TRUE(rec.start(path, 14));
    for (int n = 0; n < 28; ++n)
        ASSERT_TRUE(rec.frame(n));
    // Read before close, which resets both the counters and the file name.
    EXPECT_EQ(rec.writer.videoFrames(), 28);
    EXPECT_EQ(rec.writer.textSamples(), 28);
    ASSERT_TRUE(rec.writer.close());
    EXPECT_EQ(rec.writer.videoFrames(), 0);
    EXPECT_STREQ(rec.writer.fileName(), "");

    int status = 0;
    // 28 frames at 14 fps give the expected duration of 2 seconds.
    const auto streams = Ffprobe("-count_frames -count_packets -show_entries "
                                 "stream=codec_type,codec_name,codec_tag_string,r_frame_rate,"
                                 "nb_read_frames,nb_read_packets,duration",
                                 path, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(streams.size(), 2u);
    // Fields in ffprobe's order: name, type, tag, rate, duration, frames, packets.
    EXPECT_EQ(streams[0],
              (std::vector<std::string>{"mpeg4", "video", "DIVX", "14/1", "2.000000", "28", "28"}));
    EXPECT_EQ(streams[1][1], "subtitle");
    EXPECT_EQ(streams[1].back(), "28");
    const auto texts = Ffprobe("-select_streams 1 -show_entries packet=size -show_data", path);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0][0], "15"); // "12-14 05:00:00" and its zero
}

TEST(AviWriter, TextSitsAtTheTimeOfItsFrame) {
    struct Case {
        int fps;
        std::vector<int> positions;
    };
    // Texts sit on a grid of 60 positions a second, at the whole part of n * 60 / fps. At 14 fps
    // frame 4 gives 240 / 14 = 17.1, so 17. At 90 fps the seven frames give 0, 0, 1, 2, 2, 3, 4,
    // which leaves five different positions.
    const Case cases[] = {{14, {0, 4, 8, 12, 17, 21, 25}},
                          {25, {0, 2, 4, 7, 9, 12, 14}},
                          {60, {0, 1, 2, 3, 4, 5, 6}},
                          {90, {0, 1, 2, 3, 4}}}; // two frames share a position: the first keeps it
    for (const Case& c : cases) {
        const std::string path = TempPath("text.avi");
        SmallRecording rec;
        ASSERT_TRUE(rec.start(path, c.fps));
        for (int n = 0; n < 7; ++n)
            ASSERT_TRUE(rec.frame(n));
        // Counts the texts accepted, so it is 7 even at 90 fps, where only five positions are
        // filled.
        EXPECT_EQ(rec.writer.textSamples(), 7);
        ASSERT_TRUE(rec.writer.close());
        EXPECT_EQ(textPositions(path), c.positions) << c.fps << " fps";
    }
}

// An index chunk that fills up between two updates of the file keeps its
// newest entries: every text stays reachable.
TEST(AviWriter, FullIndexChunkKeepsItsNewestEntries) {
    const std::string path = TempPath("chunks.avi");
    SmallRecording rec;
    ASSERT_TRUE(rec.start(path, 15));
    // At 15 fps each frame moves the text on by 60 / 15 = 4 positions. The 125 video entries stay
    // below 256, so only the text stream outgrows its chunk.
    const int frames = 125; // 500 text positions: beyond the first chunk's 256
    for (int n = 0; n < frames; ++n)
        ASSERT_TRUE(rec.frame(n));
    ASSERT_TRUE(rec.writer.close());
    EXPECT_EQ(textPositions(path).size(), static_cast<size_t>(frames));
    EXPECT_EQ(videoPackets(path), frames);
}

TEST(AviWriter, SecondCreateStreamsFailsAndLeavesTheFile) {
    const std::string path = TempPath("twice.avi");
    SmallRecording rec;
    ASSERT_TRUE(rec.start(path, 10));
    ASSERT_TRUE(rec.frame(0));
    // Brings the file on disk up to date before its bytes are taken, so that a later difference
    // could only come from the refused call.
    ASSERT_TRUE(rec.writer.flush());
    const std::string before = ReadFileBytes(path);
    // Rate and quality differ from those of the first call, so a header written again would show
    // in the bytes.
    EXPECT_FALSE(rec.writer.createStreams(rec.compressor.outputFormat(),
                                          rec.compressor.outputFormatSize(), kDivx, 25, 100));
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_STREQ(rec.writer.lastError(), "the file has its streams");
    EXPECT_NE(LogText().find("AVI file " + path +
                             ": creating the streams failed: the file has its streams\n"),
              std::string::npos);
    EXPECT_EQ(rec.writer.videoFrames(), 1);
    // The refusal must not end the recording: the next frame is still accepted and becomes the
    // second packet.
    ASSERT_TRUE(rec.frame(1));
    ASSERT_TRUE(rec.writer.close());
    EXPECT_EQ(videoPackets(path), 2);
}

TEST(AviWriter, NothingWithoutFileOrStreams) {
    CAviWriter writer;
    const BITMAPINFOHEADER format = FrameHeader(16, 16);
    EXPECT_FALSE(writer.openFile(""));
    EXPECT_FALSE(writer.openFile(TempPath("missing/folder.avi").c_str()));
    // Format and rate are good here, so the missing file is the only reason to fail.
    EXPECT_FALSE(writer.createStreams(&format, sizeof format, kDivx, 10, 0));
    ASSERT_TRUE(writer.openFile(TempPath("empty.avi").c_str()));
    // From here a file is open but has no streams, and both kinds of sample are refused.
    EXPECT_FALSE(writer.writeVideo("x", 1, true));
    EXPECT_FALSE(writer.writeText("x"));
    EXPECT_FALSE(writer.createStreams(&format, sizeof format, kDivx, 0, 0));
    EXPECT_STREQ(writer.lastError(), "no video format or rate");
    // The earlier failure is looked up in the log because lastError already holds the newer one.
    EXPECT_NE(LogText().find(": creating the streams failed: no file is open\n"),
              std::string::npos);
    EXPECT_EQ(writer.videoFrames(), 0);
    EXPECT_EQ(writer.textSamples(), 0);
    // An open file without streams still closes with success; the second close fails because
    // nothing is open any more.
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.close());
}

// The index and sizes on disk follow the writing, so the unfinished file
// already reads whole up to the last bringing up to date.
TEST(AviWriter, UnfinishedFileReadsUpToTheLastUpdate) {
    const std::string path = TempPath("growing.avi");
    SmallRecording rec;
    ASSERT_TRUE(rec.start(path, 10));
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(rec.frame(n));
    ASSERT_TRUE(rec.writer.flush());
    EXPECT_EQ(videoPackets(copyOf(path, "growing-1.avi")), 5);

    // Without an explicit flush: one write after more than a second updates it.
    for (int n = 5; n < 8; ++n)
        ASSERT_TRUE(rec.frame(n));
    // Waiting alone writes nothing. The update comes with the next write, so frame 8 is needed to
    // bring frames 5 to 7 into the file, and it is counted itself: 9 packets.
    SleepMs(CAviWriter::kFlushInterval_ms + 100);
    ASSERT_TRUE(rec.frame(8));
    const std::string copy = copyOf(path, "growing-2.avi");
    EXPECT_EQ(videoPackets(copy), 9);
    // Unlike the packet count above, nb_frames comes from the header, so this shows that the
    // header was updated too.
    EXPECT_EQ(Ffprobe("-select_streams v:0 -show_entries stream=nb_frames", copy),
              (std::vector<std::vector<std::string>>{{"9"}}));
    rec.writer.close();
}

// A write the file system refuses (here: cut short by the file size limit)
// advances nothing; the next sample takes the same place and the finished
// file holds exactly the counted samples.
TEST(AviWriter, FailedWritesAdvanceNothing) {
    const std::string path = TempPath("limited.avi");
    SmallRecording rec;
    ASSERT_TRUE(rec.start(path, 10));
    ASSERT_TRUE(rec.frame(0));
    // Everything must be on disk first, because the limit below is worked out from the file's
    // size.
    ASSERT_TRUE(rec.writer.flush());

    // By default this signal ends the process. When it is ignored, a write beyond the limit
    // returns an error that the writer can handle.
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Leaves room for 50 bytes, less than the 100-byte sample or the 60-character text, so each
    // write can start but not finish. Only the soft limit is lowered, which allows it to be raised
    // again.
    limited.rlim_cur = ReadFileBytes(path).size() + 50;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<uint8_t> bigSample(100, 0x11);
    const std::string longText(60, 't');
    // Repeated so that any advance left by a failed attempt would add up and show in the counters
    // or positions.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Goes to the writer directly, past the compressor, so the encoder's sequence has no gap
        // and the later frames still decode.
        EXPECT_FALSE(rec.writer.writeVideo(bigSample.data(), 100, false));
        EXPECT_FALSE(rec.writer.writeText(longText.c_str()));
    }
    EXPECT_EQ(rec.writer.videoFrames(), 1);
    EXPECT_EQ(rec.writer.textSamples(), 1);
    // The limit holds for the whole process, so it is lifted before anything else is written.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    ASSERT_TRUE(rec.frame(1));
    ASSERT_TRUE(rec.frame(2));
    ASSERT_TRUE(rec.writer.close());
    EXPECT_EQ(videoPackets(path), 3);
    // At 10 fps texts are 60 / 10 = 6 positions apart. The three failed texts shifted nothing: the
    // next one lands on 6.
    EXPECT_EQ(textPositions(path), (std::vector<int>{0, 6, 12}));
    EXPECT_EQ(
        Ffprobe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", path),
        (std::vector<std::vector<std::string>>{{"3"}}));
}

// The exact bytes of a tiny file: headers, chunks, both indexes.
TEST(AviWriter, TinyFileMatchesGoldenBytes) {
    // Samples are fixed strings, so the bytes depend on the writer alone. Their sizes of 3, 4 and
    // 1 cover both odd and even chunks; RIFF pads odd ones to an even length.
    BITMAPINFOHEADER format = FrameHeader(16, 8);
    format.biCompression = kDivx;
    const std::string path = TempPath("tiny.avi");
    CAviWriter writer;
    ASSERT_TRUE(writer.openFile(path.c_str()));
    ASSERT_TRUE(writer.createStreams(&format, sizeof format, kDivx, 14, 7500));
    ASSERT_TRUE(writer.writeVideo("abc", 3, true));
    ASSERT_TRUE(writer.writeText("t0"));
    ASSERT_TRUE(writer.writeVideo("defg", 4, false));
    ASSERT_TRUE(writer.writeText("t1"));
    ASSERT_TRUE(writer.writeVideo("h", 1, false));
    ASSERT_TRUE(writer.writeText("t2"));
    ASSERT_TRUE(writer.close());

    const std::string golden = std::string(OMBREL_RECORD_TEST_DATA) + "/tiny.avi";
    // With this variable set, the new file replaces the golden one before the comparison, which
    // then compares the file with its own copy.
    if (getenv("OMBREL_UPDATE_GOLDEN"))
        RunCommand("cp '" + path + "' '" + golden + "'");
    const std::string expected = ReadFileBytes(golden);
    ASSERT_FALSE(expected.empty()) << golden;
    EXPECT_EQ(ReadFileBytes(path), expected);
}
