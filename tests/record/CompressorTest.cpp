/*
 * Runs CVideoCompressor against the encoders of the machine and checks what it lists, opens and
 * refuses, where it puts key frames and how quality moves the size of its output. A test opens a
 * compressor, calls beginSequence and feeds SyntheticFrame pictures to compressFrame. The tests
 * for whole recordings send the pictures through RecordFrame into a CAviWriter instead, close the
 * file and let ffprobe count what decodes. Tests that loop over listed() cover whatever encoders
 * the machine offers, so their reach differs from one machine to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "record/CAviWriter.h"
#include "record/CVideoCompressor.h"
#include "record/RecordFrame.h"

namespace {

constexpr FOURCC kDivx = MakeFourCC('D', 'I', 'V', 'X');
constexpr FOURCC kH264 = MakeFourCC('H', '2', '6', '4');

std::vector<CCompressorInfo> listed() {
    std::vector<CCompressorInfo> list;
    CVideoCompressor::listCompressors(list);
    return list;
}

bool isListed(FOURCC code) {
    for (const CCompressorInfo& info : listed())
        if (info.handler == code)
            return true;
    return false;
}

// Bytes of the first `frames` compressed frames at one quality.
size_t compressedBytes(FOURCC code, int quality, int frames) {
    // A failed open or start gives 0 and a frame that fails adds nothing, so an encoder that does
    // not work shows up as a total of 0.
    CVideoCompressor compressor;
    if (!compressor.open(code, FrameHeader(160, 120), quality, 0) || !compressor.beginSequence())
        return 0;
    size_t total = 0;
    for (int n = 0; n < frames; ++n) {
        const std::vector<uint8_t> frame = SyntheticFrame(160, 120, n);
        bool key = false;
        // Goes in as the most bytes the caller accepts and comes back as the bytes produced, so it
        // is set anew for each frame. 1 << 20 is 1 MiB; even at four bytes a pixel the raw picture
        // is just 160 * 120 * 4 = 76800 bytes.
        int32_t size = 1 << 20;
        const uint8_t* data = nullptr;
        if (compressor.compressFrame(frame.data(), key, size, data))
            total += static_cast<size_t>(size);
    }
    return total;
}

} // namespace

TEST(VideoCompressor, ListsTheEncodersThisMachineOpens) {
    std::vector<CCompressorInfo> list(1); // entries already there stay
    ASSERT_TRUE(CVideoCompressor::listCompressors(list));
    // The entry made beforehand is value-initialised, so its handler is 0. Finding it still in
    // front shows that the listing appends.
    EXPECT_EQ(list[0].handler, 0u);
    // With the placeholder gone, list[0] is the first real encoder, which the last check relies
    // on.
    list.erase(list.begin());
    const FOURCC required[] = {kDivx, MakeFourCC('M', 'J', 'P', 'G'),
                               MakeFourCC('F', 'F', 'V', '1'), kH264};
    for (FOURCC code : required)
        EXPECT_TRUE(isListed(code)) << std::string(reinterpret_cast<const char*>(&code), 4);
    for (const CCompressorInfo& info : list) {
        EXPECT_EQ(info.type, MakeFourCC('v', 'i', 'd', 'c'));
        EXPECT_GT(strlen(info.name), 0u);
        EXPECT_GT(strlen(info.description), 0u);
    }
    EXPECT_NE(strstr(list[0].description, "DivX"), nullptr) << "the default choice comes first";
}

TEST(VideoCompressor, OpenByNameIgnoresCase) {
    for (const char* name : {"divx", "DIVX", "dIvX"}) {
        CVideoCompressor compressor;
        // The arguments are not in the order of open(): header, quality and rate come first and
        // the name last.
        ASSERT_TRUE(compressor.openByName(FrameHeader(64, 48), 8000, 0, name)) << name;
        EXPECT_EQ(compressor.fourcc(), kDivx);
        EXPECT_NE(strstr(compressor.description(), "DivX"), nullptr);
    }
    CVideoCompressor compressor;
    EXPECT_FALSE(compressor.openByName(FrameHeader(64, 48), 8000, 0, "no such codec"));
    EXPECT_FALSE(compressor.isOpen());
    // The log line quotes the name as it was asked for, so a misspelt setting can be found from
    // the log.
    EXPECT_NE(
        LogText().find("Compressor: no installed compressor is described as \"no such codec\"\n"),
        std::string::npos);
}

TEST(VideoCompressor, RefusesFramesOutsideTheCameraLayout) {
    CVideoCompressor compressor;
    BITMAPINFOHEADER header = FrameHeader(64, 48);
    // The bit depth is the one thing that differs from a 64 x 48 header that DIVX accepts in the
    // other tests, so the refusal must come from it.
    header.biBitCount = 32;
    EXPECT_FALSE(compressor.open(kDivx, header, 8000, 0));
    EXPECT_FALSE(compressor.open(MakeFourCC('N', 'O', 'N', 'E'), FrameHeader(64, 48), 8000, 0));
    EXPECT_FALSE(compressor.isOpen());
    // After two refused opens the same object must still count as closed, and both sequence calls
    // report failure instead of reaching for an encoder.
    EXPECT_FALSE(compressor.beginSequence());
    EXPECT_FALSE(compressor.endSequence());
}

TEST(VideoCompressor, FirstFrameIsKeyAndOthersFollowTheEncodersInterval) {
    CVideoCompressor compressor;
    ASSERT_TRUE(compressor.open(kDivx, FrameHeader(160, 120), 8000, 1000000));
    // The rate goes in as 1000000 and reads back as 1000, so dataRate() counts in a unit a
    // thousand times larger than the one open() takes.
    EXPECT_EQ(compressor.dataRate(), 1000);
    ASSERT_TRUE(compressor.beginSequence());
    std::vector<bool> keys;
    // Frames 0 to 13 are recorded, so keys[keyFrameRate()] is a valid index as long as the
    // encoder's interval is 13 or less. A longer interval needs more frames here.
    for (int n = 0; n < 14; ++n) {
        const std::vector<uint8_t> frame = SyntheticFrame(160, 120, n);
        bool key = false;
        int32_t size = 1 << 20;
        const uint8_t* data = nullptr;
        // Stops the test on failure, because a missing entry would shift the positions in keys.
        ASSERT_TRUE(compressor.compressFrame(frame.data(), key, size, data));
        EXPECT_GT(size, 0);
        keys.push_back(key);
    }
    EXPECT_TRUE(keys[0]);
    EXPECT_FALSE(keys[1]);
    EXPECT_TRUE(keys[static_cast<size_t>(compressor.keyFrameRate())]);
    // Ending the sequence also closes the compressor, so a further recording has to open it again.
    EXPECT_TRUE(compressor.endSequence());
    EXPECT_FALSE(compressor.isOpen());
}

TEST(VideoCompressor, ResultAboveTheBoundIsDroppedAndNextFrameIsKey) {
    CVideoCompressor compressor;
    ASSERT_TRUE(compressor.open(kDivx, FrameHeader(160, 120), 8000, 0));
    ASSERT_TRUE(compressor.beginSequence());
    const uint8_t* data = nullptr;
    for (int n = 0; n < 3; ++n) {
        const std::vector<uint8_t> frame = SyntheticFrame(160, 120, n);
        bool key = false;
        // Frame 1 may take 16 bytes, too few for its compressed form, while frames 0 and 2 may
        // take 1 MiB. The failure must stay with that one frame and not end the sequence.
        int32_t size = n == 1 ? 16 : 1 << 20;
        EXPECT_EQ(compressor.compressFrame(frame.data(), key, size, data), n != 1);
        // Frame 1 never reaches a reader, so a frame 2 predicted from it could not be decoded. A
        // key frame needs no earlier picture.
        if (n == 2) {
            EXPECT_TRUE(key);
        }
    }
}

TEST(VideoCompressor, QualityZeroLeavesTheEncodersOwnDefault) {
    // MPEG-4's own default is rate control at 200 kbit/s, neither end of
    // the fixed-quantiser scale.
    const size_t byDefault = compressedBytes(kDivx, 0, 12);
    // A negative quality counts as unset, like 0; it is not raised to the lowest real step, 1.
    EXPECT_EQ(compressedBytes(kDivx, -5, 12), byDefault);
    EXPECT_GT(byDefault, compressedBytes(kDivx, 1, 12));
    EXPECT_LT(byDefault, compressedBytes(kDivx, 10000, 12));
    // x264's own default is rate factor 23, which quality 5490 also asks for.
    if (isListed(kH264)) {
        EXPECT_EQ(compressedBytes(kH264, 0, 6), compressedBytes(kH264, 5490, 6));
    }
    CVideoCompressor compressor;
    ASSERT_TRUE(compressor.open(kDivx, FrameHeader(64, 48), 0, 0));
    // quality() gives back the 0 that was asked for, not the setting the encoder chose for itself.
    EXPECT_EQ(compressor.quality(), 0);
}

TEST(VideoCompressor, HigherQualityNeverGivesFewerBytes) {
    for (const CCompressorInfo& info : listed()) {
        // Totals from the lowest quality to the highest. Neighbours may be equal, since two close
        // qualities can end in the same encoder setting.
        std::vector<size_t> sizes;
        for (int quality : {1, 3000, 6000, 8000, 10000})
            sizes.push_back(compressedBytes(info.handler, quality, 3));
        for (size_t i = 1; i < sizes.size(); ++i)
            EXPECT_LE(sizes[i - 1], sizes[i]) << info.description << " step " << i;
        // An encoder that fails throughout gives a row of zeros, which would pass the comparisons
        // above.
        EXPECT_GT(sizes.front(), 0u) << info.description;
        // A lossless encoder may produce the same bytes at each quality, so strict growth from 1
        // to 10000 is asked of the others alone. The description decides, so a lossless encoder
        // must carry that word in it.
        const bool lossless = strstr(info.description, "lossless") != nullptr;
        if (!lossless) {
            EXPECT_LT(sizes.front(), sizes.back()) << info.description;
        }
    }
}

// Every listed compressor makes a file that a real reader decodes whole.
TEST(VideoCompressor, EveryCompressorsRecordingDecodes) {
    const std::string path = TempPath("each-codec.avi");
    for (const CCompressorInfo& info : listed()) {
        CVideoCompressor compressor;
        CAviWriter writer;
        ASSERT_TRUE(compressor.open(info.handler, FrameHeader(160, 120), 7000, 0)) << info.name;
        ASSERT_TRUE(compressor.beginSequence());
        ASSERT_TRUE(writer.openFile(path.c_str()));
        // The stream is described by the compressor's own output format and code, so the
        // compressor is opened and started before the streams are made. The 10 is frames a second.
        ASSERT_TRUE(writer.createStreams(compressor.outputFormat(), compressor.outputFormatSize(),
                                         compressor.fourcc(), 10, 7000));
        for (int n = 0; n < 15; ++n)
            EXPECT_TRUE(RecordFrame(compressor, writer, SyntheticFrame(160, 120, n).data(),
                                    "12-14 05:00:00"));
        // ffprobe reads the file from disk, so it has to be finished first; the next codec then
        // uses the same path again.
        ASSERT_TRUE(writer.close());
        compressor.endSequence();
        int status = 0;
        const auto rows = Ffprobe("-count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_tag_string,width,height,nb_read_frames",
                                  path, &status);
        EXPECT_EQ(status, 0) << info.name;
        ASSERT_EQ(rows.size(), 1u) << info.name;
        // The four bytes of the handler, read in memory order, are the characters of the code,
        // which is how ffprobe prints codec_tag_string.
        const std::string code(reinterpret_cast<const char*>(&info.handler), 4);
        EXPECT_EQ(rows[0], (std::vector<std::string>{code, "160", "120", "15"})) << info.name;
    }
}

// Tiny frames: a compressor either refuses the size and says why, or makes
// frames a reader decodes; never a file of undecodable frames.
TEST(VideoCompressor, TinySizesAreRefusedOrDecode) {
    const std::string path = TempPath("tiny-size.avi");
    for (const CCompressorInfo& info : listed()) {
        // Sides 1 and 3 are odd, which is awkward for encoders that store colour at half the width
        // and height; side 2 leaves them a single colour sample.
        for (int side : {1, 2, 3}) {
            SCOPED_TRACE(std::string(info.name) + " " + std::to_string(side));
            CVideoCompressor compressor;
            if (!compressor.open(info.handler, FrameHeader(side, side), 7000, 0)) {
                const std::string size = std::to_string(side) + " x " + std::to_string(side);
                // The text must name the encoder and the size and go on to a reason, for example
                // "... can not record frames of 3 x 3: " and then the cause.
                EXPECT_NE(std::string(compressor.lastError())
                              .find(std::string(info.description) + " can not record frames of " +
                                    size + ": "),
                          std::string::npos)
                    << compressor.lastError();
                continue;
            }
            CAviWriter writer;
            ASSERT_TRUE(compressor.beginSequence());
            ASSERT_TRUE(writer.openFile(path.c_str()));
            ASSERT_TRUE(writer.createStreams(compressor.outputFormat(),
                                             compressor.outputFormatSize(), compressor.fourcc(), 10,
                                             7000));
            int written = 0;
            for (int n = 0; n < 4; ++n)
                written += RecordFrame(compressor, writer, SyntheticFrame(side, side, n).data(),
                                       "12-14 05:00:00");
            ASSERT_TRUE(writer.close());
            // Once open() has accepted a size, each of the four frames must be written; a refusal
            // is allowed at open() but not later.
            EXPECT_EQ(written, 4);
            const auto rows = Ffprobe(
                "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", path);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0][0], "4");
        }
    }
}

TEST(RecordFrame, NothingWithoutAnOpenCompressor) {
    CVideoCompressor compressor;
    CAviWriter writer;
    const std::vector<uint8_t> frame = SyntheticFrame(64, 48, 0);
    // Neither object was opened. The call must fail without adding a picture or a text sample, so
    // the two streams stay level.
    EXPECT_FALSE(RecordFrame(compressor, writer, frame.data(), "x"));
    EXPECT_EQ(writer.videoFrames(), 0);
    EXPECT_EQ(writer.textSamples(), 0);
}
