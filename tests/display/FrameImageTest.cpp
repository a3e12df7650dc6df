/*
 * Builds small 24-bit frames with a known colour at each position, turns them into pictures with
 * ConvertFrame and checks the pixels, row order and refusals. SavePicture then writes such a
 * picture into a temporary folder, and outside decoders turn the files back into RGBA bytes for
 * comparison with the same pixels. The fixture gives each test its own folder and points g_appDir
 * there, which is also where the last test looks for log.txt. That test uses the log to check the
 * reason given for each failed save.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SmallDisk.h"
#include "TestFolders.h"
#include "base/AppGlobals.h"
#include "capture/CVideoFrame.h"
#include "capture/CaptureTypes.h"
#include "display/FrameImage.h"

using namespace FX;

namespace {

// The colour of pixel (x, y) counted from the top: every pixel differs, and
// no byte is the same in two channels, so a swap or a flip shows.
FXColor Expected(int x, int y) {
    // In the largest picture here, 9x5, red rises to 200, green to 130 and blue falls to 60, so no
    // channel leaves the range 0 to 255.
    return FXRGB(40 + 20 * x, 10 + 30 * y, 200 - 15 * x - 5 * y);
}

// A bottom-up frame of that size in the frame layout, rows padded.
void MakeFrame(int width, int height, CVideoFrame& frame) {
    frame.header = MakeRgb24Header(width, height);
    // Rounds the row up to a multiple of four bytes: width 5 needs 15 bytes and takes 16, width 7
    // needs 21 and takes 24, width 4 needs exactly 12.
    const int stride = (width * 3 + 3) & ~3;
    frame.pixels.reserve(frame.header.biSizeImage, false);
    frame.pixels.setLength(frame.header.biSizeImage);
    uint8_t* bytes = frame.pixels.data();
    memset(bytes, 0xEE, frame.header.biSizeImage); // padding that must not show
    for (int y = 0; y < height; ++y) {
        // The top row goes last in memory. In a 5x3 frame with 16-byte rows, y = 0 starts at byte
        // 32 and y = 2 at byte 0.
        uint8_t* row = bytes + stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const FXColor c = Expected(x, y);
            // Device-independent bitmaps store blue first, the reverse of the usual RGB order.
            row[3 * x] = FXBLUEVAL(c);
            row[3 * x + 1] = FXGREENVAL(c);
            row[3 * x + 2] = FXREDVAL(c);
        }
    }
}

class FrameImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/ombrel-display-XXXXXX";
        m_dir = mkdtemp(pattern);
        g_appDir = m_dir.c_str();
    }
    // Runs after the locals of the test body are destroyed, so a SmallDisk made in a test is gone
    // before its parent folder is removed.
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string m_dir;
};

TEST_F(FrameImageTest, ConversionTurnsRowsAndChannelsAndSkipsPadding) {
    struct Case {
        int width, height;
    };
    // The widths leave 1, 0, 1 and 3 padding bytes per row, so a converter that ignores the stride
    // fails on three of the four sizes; 1x1 is also the smallest picture.
    for (const Case& c : {Case{5, 3}, Case{4, 4}, Case{1, 1}, Case{7, 2}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CVideoFrame frame;
        MakeFrame(c.width, c.height, frame);
        FramePicture picture;
        // The fatal ASSERT forms matter here: the loop below indexes the pixels by these sizes and
        // must not run on a picture of another size.
        ASSERT_TRUE(ConvertFrame(frame, picture));
        ASSERT_EQ(c.width, picture.width);
        ASSERT_EQ(c.height, picture.height);
        ASSERT_EQ(size_t(c.width * c.height), picture.pixels.size());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(Expected(x, y), picture.pixels[y * c.width + x]) << x << "," << y;
    }
}

TEST_F(FrameImageTest, TopDownFrameKeepsItsRowOrder) {
    CVideoFrame frame;
    MakeFrame(3, 2, frame);
    // The same bytes read as top-down: the stored first row is the top one.
    frame.header.biHeight = -2;
    FramePicture picture;
    ASSERT_TRUE(ConvertFrame(frame, picture));
    // MakeFrame stored y = 1 first, so a top-down reading puts that row on top. Index 3 is the
    // start of the second row of a picture three pixels wide.
    EXPECT_EQ(Expected(0, 1), picture.pixels[0]);
    EXPECT_EQ(Expected(0, 0), picture.pixels[3]);
}

TEST_F(FrameImageTest, FramesThatDoNotHoldTheirSizeAreRefused) {
    CVideoFrame shortFrame, deep, empty;
    MakeFrame(5, 3, shortFrame);
    MakeFrame(4, 4, deep);
    MakeFrame(4, 4, empty);
    // Each frame breaks one condition only: here the buffer is one byte shorter than biSizeImage,
    // then the depth is not 24 bits, then the width is zero.
    shortFrame.pixels.setLength(shortFrame.pixels.length() - 1);
    deep.header.biBitCount = 32;
    empty.header.biWidth = 0;
    // An initializer list copies its elements, so it holds pointers to the frames instead of the
    // frames.
    for (CVideoFrame* frame : {&shortFrame, &deep, &empty}) {
        FramePicture picture;
        EXPECT_FALSE(ConvertFrame(*frame, picture));
    }
}

// Each writer's file, decoded by ImageMagick: size, every pixel, top row first.
TEST_F(FrameImageTest, EveryFormatReadsBackAsThePicture) {
    struct Case {
        PictureType type;
        const char* ext;
        int tolerance;      // largest error of one channel
        double meanError;   // largest mean error over all channels
        const char* reader; // command that prints the file as RGBA bytes
    };
    // ImageMagick 6 turns 32-bit TGA files with a bottom-left origin upside
    // down; ffmpeg reads the origin flag as written.
    const char* magick = "/usr/bin/convert '%s' -depth 8 rgba:-";
    const char* ffmpeg = "ffmpeg -v error -i '%s' -f rawvideo -pix_fmt rgba -";
    // JPEG loses detail, so a single channel may be off by 40 as long as the mean stays within
    // 4.5. The other formats must give back the exact values.
    const Case cases[] = {
        {PictureType::Jpeg, "jpg", 40, 4.5, magick}, {PictureType::Bmp, "bmp", 0, 0, magick},
        {PictureType::Pcx, "pcx", 0, 0, magick},     {PictureType::Gif, "gif", 0, 0, magick},
        {PictureType::Tga, "tga", 0, 0, ffmpeg},     {PictureType::Xpm, "xpm", 0, 0, magick},
        {PictureType::Png, "png", 0, 0, magick},
    };
    // 45 pixels have at most 45 colours, which fit the 256-entry palette of a GIF without loss.
    // The odd width also gives padded rows, 27 bytes stored as 28.
    const int width = 9, height = 5;
    CVideoFrame frame;
    MakeFrame(width, height, frame);
    FramePicture picture;
    ASSERT_TRUE(ConvertFrame(frame, picture));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string path = m_dir + "/picture." + c.ext;
        ASSERT_TRUE(SavePicture(picture, c.type, path.c_str()));
        EXPECT_EQ("9x5",
                  RunCommand("/usr/bin/identify -format '%wx%h' '" + path + "' 2>/dev/null"));
        char command[512];
        // The reader text is itself the printf format and its single %s takes the path, so any
        // further percent sign in a reader would have to be doubled.
        snprintf(command, sizeof command, c.reader, path.c_str());
        const std::string rgba = RunCommand(std::string(command) + " 2>/dev/null");
        // Four bytes per pixel make 180 here. A decoder that failed gives another length, and the
        // loop below would then read past the end.
        ASSERT_EQ(size_t(width * height * 4), rgba.size());
        double errorSum = 0;
        for (int i = 0; i < width * height; ++i) {
            const FXColor want = picture.pixels[i];
            // Seen as plain char, a value such as 200 could turn negative; the cast keeps it in 0
            // to 255.
            const uint8_t* got = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * i;
            const int wanted[3] = {FXREDVAL(want), FXGREENVAL(want), FXBLUEVAL(want)};
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(wanted[k], got[k], c.tolerance) << "pixel " << i << " channel " << k;
                errorSum += std::abs(wanted[k] - got[k]);
            }
            ASSERT_EQ(255, got[3]) << "pixel " << i;
        }
        // With 135 channel values, a mean of 4.5 allows a summed error of 607.5.
        EXPECT_LE(errorSum / (width * height * 3), c.meanError);
    }
}

TEST_F(FrameImageTest, XpmMakesLightGreyTransparent) {
    FramePicture picture;
    picture.width = 2;
    picture.height = 1;
    picture.pixels = {kXpmTransparent, FXRGB(10, 20, 30)};
    const std::string path = m_dir + "/grey.xpm";
    ASSERT_TRUE(SavePicture(picture, PictureType::Xpm, path.c_str()));
    const std::string rgba =
        RunCommand("/usr/bin/convert '" + path + "' -depth 8 rgba:- 2>/dev/null");
    // Two pixels of four bytes: bytes 3 and 7 are their alpha values, and byte 4 is the red of the
    // second pixel, which shows that an ordinary colour stays opaque and unchanged.
    ASSERT_EQ(8u, rgba.size());
    EXPECT_EQ(0, static_cast<uint8_t>(rgba[3]));
    EXPECT_EQ(255, static_cast<uint8_t>(rgba[7]));
    EXPECT_EQ(10, static_cast<uint8_t>(rgba[4]));
}

// A picture is written whole or not at all.
TEST_F(FrameImageTest, AFileThatCannotBeWrittenFailsWithALogLine) {
    CVideoFrame frame;
    MakeFrame(4, 4, frame);
    FramePicture picture;
    ASSERT_TRUE(ConvertFrame(frame, picture));
    ASSERT_EQ(0, mkdir((m_dir + "/folder").c_str(), 0755));
    const SmallDisk disk(m_dir + "/disk", "64k");
    ASSERT_TRUE(disk.mounted) << "a 64 KiB tmpfs can not be mounted at " << disk.folder;
    // The disk has to be full before the save, so that the JPEG fails for lack of space and not
    // for a bad path.
    disk.fill();
    struct Case {
        std::string path;
        PictureType type;
        const char* reason;
    };
    const Case cases[] = {
        {m_dir + "/missing/x.bmp", PictureType::Bmp, "No such file or directory"},
        {m_dir + "/folder", PictureType::Bmp, "Is a directory"},
        {disk.folder + "/x.jpg", PictureType::Jpeg, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(SavePicture(picture, c.type, c.path.c_str()));
        // Opened anew for each case to see the lines added since. The path in the searched text
        // ties a line to its own case, as earlier failures may still be in the log.
        std::ifstream log(m_dir + "/log.txt");
        std::stringstream text;
        text << log.rdbuf();
        EXPECT_NE(std::string::npos,
                  text.str().find("Failed to save picture " + c.path + ": " + c.reason));
    }
    // Neither a cut picture nor its unfinished copy stays behind.
    EXPECT_EQ(ListFolder(disk.folder), std::vector<std::string>{"filler"});
}

} // namespace
