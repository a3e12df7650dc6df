#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "CaptureTestSupport.h"
#include "RecordTestSupport.h"
#include "capture/testcam/CLabelledScene.h"
#include "capture/testcam/CTestCamera.h"
#include "capture/testcam/CTestScene.h"

namespace {

// The scene must have been resized before, since it gives the buffer size. With the position left
// at 0, two calls differ only through the scene's own settings.
std::vector<uint8_t> drawScene(CTestScene& scene, uint32_t position = 0) {
    std::vector<uint8_t> frame(scene.imageBytes());
    scene.draw(frame.data(), position);
    return frame;
}

// Moves one property at a time to an end of its range, with the others at their defaults, and
// expects a picture that differs from the standard one.
TEST(TestSceneTest, EveryPropertyVisiblyChangesThePicture) {
    int32_t values[PROPERTY_COUNT];
    bool automatic[PROPERTY_COUNT] = {};
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        PropertyRange range;
        CTestScene::defaultRange(i, range);
        values[i] = range.defaultValue;
    }
    CTestScene scene;
    ASSERT_TRUE(scene.resize(160, 120));
    // Drawn before the first setProperties, so the last check also proves that setting the
    // defaults gives the same picture as setting nothing.
    const std::vector<uint8_t> standard = drawScene(scene);
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        PropertyRange range;
        CTestScene::defaultRange(i, range);
        const int32_t saved = values[i];
        // The minimum is taken unless the default already sits there: a range of 0 to 100 with
        // default 50 gives 0, with default 0 it gives 100. Otherwise the value would not change
        // and the comparison would fail for no reason.
        values[i] = range.defaultValue == range.minimum ? range.maximum : range.minimum;
        scene.setProperties(values, automatic);
        EXPECT_NE(drawScene(scene), standard) << kPropertyNames[i];
        // Put back before the next turn, so that a single property differs from the standard at
        // any time.
        values[i] = saved;
    }
    scene.setProperties(values, automatic);
    EXPECT_EQ(drawScene(scene), standard);
}

// Where the passer-by stands at a moment of the scene: nowhere between
// crossings, and walking rightwards in one period, leftwards in the next.
TEST(TestSceneTest, PasserByCrossesInTurnsEveryPeriod) {
    constexpr int32_t kWidth = 320, kHeight = 240;
    CTestScene scene;
    ASSERT_TRUE(scene.resize(kWidth, kHeight));
    // The passer-by is drawn over copies of this picture, so each differing pixel is his.
    const std::vector<uint8_t> empty = drawScene(scene, 7);
    enum Side { None, Left, Right };
    // The times repeat every 15 seconds with the sides swapped: 5600 is left, 20600 is right, and
    // 35600, two periods on, is left again.
    const struct {
        uint32_t time_ms;
        Side side;
    } cases[] = {{0, None},     {4999, None},   {5600, Left},  {7400, Right}, {8000, None},
                 {14999, None}, {20600, Right}, {22400, Left}, {23000, None}, {35600, Left}};
    for (const auto& c : cases) {
        std::vector<uint8_t> frame = empty;
        scene.drawPasserBy(frame.data(), c.time_ms);
        EXPECT_EQ(CTestScene::passerByVisible(c.time_ms), c.side != None) << c.time_ms;
        int64_t changed = 0, columns = 0;
        const int32_t stride = BitmapStride(kWidth, 24);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                // Rows may be stored in either direction here, since the checks use just the
                // number of changed pixels and their columns.
                const size_t at = static_cast<size_t>(y) * stride + x * 3;
                if (memcmp(&frame[at], &empty[at], 3) != 0) {
                    ++changed;
                    columns += x;
                }
            }
        if (c.side == None) {
            EXPECT_EQ(changed, 0) << c.time_ms;
            continue;
        }
        // Person-sized: a good share of the picture, however far in view.
        EXPECT_GT(changed, int64_t(kWidth) * kHeight / 20) << c.time_ms;
        // The mean column of the changed pixels tells the side: below 160 is left. Testing changed
        // first avoids a division by zero, because a failed EXPECT_GT does not end the test.
        const bool left = changed && columns / changed < kWidth / 2;
        EXPECT_EQ(left, c.side == Left) << c.time_ms;
    }
}

// The buffer is fixed at 160 x 120, so the scene has to be resized to that size before the call.
std::vector<uint8_t> drawLabelled(CLabelledScene& scene, uint32_t time_ms) {
    std::vector<uint8_t> frame(MakeRgb24Header(160, 120).biSizeImage);
    scene.draw(frame.data(), time_ms);
    return frame;
}

// The sensor noise of a still scene is what its name says: two pictures of
// it differ per byte by the noise's spread times the square root of two.
TEST(LabelledSceneTest, StillScenesHaveTheirNoise) {
    const struct {
        const char* name;
        double sigma;
    } cases[] = {{"noise-2", 2}, {"noise-5", 5}, {"noise-8", 8}, {"noise-12", 12}, {"branch", 2}};
    for (const auto& c : cases) {
        CLabelledScene scene(CLabelledScene::findScene(c.name));
        ASSERT_TRUE(scene.resize(160, 120));
        // The branch hangs in the top right corner: only the left half is compared.
        const std::vector<uint8_t> a = drawLabelled(scene, 1000), b = drawLabelled(scene, 1400);
        // Sums for the spread over 120 rows of 240 bytes, 28800 differences in all. Taking off the
        // squared mean keeps an even shift in brightness from counting as noise.
        double sum = 0, squares = 0;
        int64_t count = 0;
        for (int32_t y = 0; y < 120; ++y)
            for (int32_t x = 0; x < 80 * 3; ++x) {
                // 480 is the length of a row, 160 pixels of 3 bytes. The bytes are promoted to
                // int, so the difference can be negative.
                const int d = a[y * 480 + x] - b[y * 480 + x];
                sum += d;
                squares += d * d;
                ++count;
            }
        const double spread = std::sqrt(squares / count - (sum / count) * (sum / count));
        // For noise-5 the variances of both pictures add up to 50, so the spread should be about
        // 7.07, with 0.75 allowed either way.
        EXPECT_NEAR(spread, c.sigma * std::sqrt(2.0), c.sigma * 0.15) << c.name;
        // The picture at 1400 was drawn in between, so the noise has to follow from the time and
        // not from how often the scene was drawn.
        EXPECT_EQ(drawLabelled(scene, 1000), a) << c.name << ": the same time, the same picture";
    }
}

// Every second pixel of every second row of a whole bottom-up frame: what
// the picture at half size must be.
std::vector<uint8_t> everySecondPixel(const std::vector<uint8_t>& frame, int32_t width,
                                      int32_t height) {
    const BITMAPINFOHEADER half = HalfFrameHeader(MakeRgb24Header(width, height));
    const int32_t stride = BitmapStride(width, 24), halfStride = BitmapStride(half.biWidth, 24);
    std::vector<uint8_t> out(half.biSizeImage);
    for (int32_t row = 0; row < half.biHeight; ++row)
        for (int32_t x = 0; x < half.biWidth; ++x)
            memcpy(&out[static_cast<size_t>(half.biHeight - 1 - row) * halfStride + x * 3],
                   &frame[static_cast<size_t>(height - 1 - 2 * row) * stride + 2 * x * 3], 3);
    return out;
}

// The standard picture at half size is the whole picture's every second
// pixel of every second row, the square and the passer-by included, at odd
// sizes too.
TEST(TestSceneTest, HalfSizePictureIsEverySecondPixelOfTheWhole) {
    const struct {
        uint32_t time_ms;
        int32_t width, height;
    } cases[] = {{6000, 320, 240}, {6500, 161, 121}, {21000, 163, 97}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const BITMAPINFOHEADER header = MakeRgb24Header(c.width, c.height);
        std::vector<uint8_t> whole(header.biSizeImage), half(HalfFrameHeader(header).biSizeImage);
        CTestScene scene;
        ASSERT_TRUE(scene.resize(c.width, c.height));
        for (const int step : {1, 2}) {
            uint8_t* to = (step == 1 ? whole : half).data();
            scene.draw(to, 37, step);
            scene.drawPasserBy(to, c.time_ms, step);
        }
        EXPECT_EQ(half, everySecondPixel(whole, c.width, c.height));
    }
}

// Mean difference of two bottom-up pictures of that size, each seen as the
// means of its blocks of 8 x 8 pixels per colour: what stands where, without
// the noise and the fine texture, which a picture made at half size has of
// its own.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width,
                      int32_t height) {
    constexpr int32_t kBlock = 8;
    const int32_t stride = BitmapStride(width, 24);
    double sum = 0;
    int64_t blocks = 0;
    for (int32_t by = 0; by + kBlock <= height; by += kBlock)
        for (int32_t bx = 0; bx + kBlock <= width; bx += kBlock)
            for (int c = 0; c < 3; ++c) {
                int64_t difference = 0;
                for (int32_t y = by; y < by + kBlock; ++y)
                    for (int32_t x = bx; x < bx + kBlock; ++x) {
                        const size_t at = static_cast<size_t>(y) * stride + x * 3 + c;
                        difference += a[at] - b[at];
                    }
                sum += std::abs(double(difference)) / (kBlock * kBlock);
                ++blocks;
            }
    return blocks ? sum / blocks : 0;
}

// A labelled scene made at half size shows the same moment as the whole one
// (its own noise aside): the mover in the same place, where a moment later
// it has moved on.
TEST(LabelledSceneTest, AtHalfSizeTheSameMomentLooksTheSame) {
    const struct {
        const char* scene;
        uint32_t time_ms;
    } cases[] = {{"person-near", 3500}, {"person-far", 5000}, {"car", 4000}};
    constexpr int32_t kWidth = 320, kHeight = 240;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        CLabelledScene whole(CLabelledScene::findScene(c.scene)),
            half(CLabelledScene::findScene(c.scene));
        ASSERT_TRUE(whole.resize(kWidth, kHeight));
        ASSERT_TRUE(half.resize(kWidth / 2, kHeight / 2));
        std::vector<uint8_t> wholePicture(MakeRgb24Header(kWidth, kHeight).biSizeImage);
        std::vector<uint8_t> now(MakeRgb24Header(kWidth / 2, kHeight / 2).biSizeImage), later = now;
        whole.draw(wholePicture.data(), c.time_ms);
        half.draw(now.data(), c.time_ms);
        half.draw(later.data(), c.time_ms + 400);
        const std::vector<uint8_t> sampled = everySecondPixel(wholePicture, kWidth, kHeight);
        const double same = meanDifference(now, sampled, kWidth / 2, kHeight / 2);
        EXPECT_LT(same, 3.0);
        EXPECT_GT(meanDifference(later, sampled, kWidth / 2, kHeight / 2), same + 1.0);
        SceneBox wholeBox, halfBox;
        ASSERT_TRUE(whole.truth(c.time_ms, wholeBox));
        ASSERT_TRUE(half.truth(c.time_ms, halfBox));
        EXPECT_NEAR(halfBox.left, wholeBox.left / 2, 1);
        EXPECT_NEAR(halfBox.width, wholeBox.width / 2, 1);
    }
}

// Truth follows what is drawn: nothing before the entry or after the exit,
// and a box that walks from left to right across the picture.
TEST(LabelledSceneTest, TruthFollowsTheCrossing) {
    int crossings = 0;
    for (int i = 0; i < CLabelledScene::sceneCount(); ++i) {
        CLabelledScene scene(i);
        ASSERT_TRUE(scene.resize(640, 480));
        EXPECT_EQ(CLabelledScene::findScene(scene.name()), i);
        uint32_t enter_ms = 0, leave_ms = 0;
        SceneBox box;
        // A scene without a crossing must give no truth at any of the sampled times over its whole
        // length.
        if (!scene.crossing(enter_ms, leave_ms)) {
            for (uint32_t t = 0; t < CLabelledScene::kLength_ms; t += 100)
                EXPECT_FALSE(scene.truth(t, box)) << scene.name() << " " << t;
            continue;
        }
        ++crossings;
        // The crossing is half open: no truth one millisecond before the entry, and none at
        // leave_ms itself.
        EXPECT_FALSE(scene.truth(enter_ms - 1, box)) << scene.name();
        EXPECT_FALSE(scene.truth(leave_ms, box)) << scene.name();
        // Lies left of any centre a valid box can have, so the first sample passes the order
        // check.
        int32_t lastCentre = -1;
        for (uint32_t t = enter_ms + 50; t < leave_ms; t += 200) {
            ASSERT_TRUE(scene.truth(t, box)) << scene.name() << " " << t;
            EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.width > 0 && box.height > 0 &&
                        box.left + box.width <= 640 && box.top + box.height <= 480)
                << scene.name() << " " << t;
            // Between two samples the centre may stay where it is but not go back.
            const int32_t centre = box.left + box.width / 2;
            EXPECT_GE(centre, lastCentre) << scene.name() << " " << t;
            lastCentre = centre;
        }
        // 480 is three quarters of the width, so the last sample has to lie in the rightmost
        // quarter.
        EXPECT_GT(lastCentre, 480) << scene.name() << " ends on the right";
    }
    EXPECT_EQ(crossings, 5) << "near, far and plain person, car, animal";
    EXPECT_EQ(CLabelledScene::findScene("no-such-scene"), -1);
}

// Runs the camera at 64 x 48 and 30 frames a second and returns exactly the asked number of
// frames. Each call starts and stops a stream of its own, so one camera can be streamed several
// times with changes in between.
std::vector<std::vector<uint8_t>> stream(CTestCamera& camera, size_t frames) {
    CFrameCollector collector;
    BITMAPINFOHEADER header = MakeRgb24Header(64, 48);
    EXPECT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 30));
    EXPECT_TRUE(camera.startStreaming(&collector));
    EXPECT_TRUE(WaitUntil([&] { return collector.count() >= frames; }));
    EXPECT_TRUE(camera.stopStreaming());
    std::vector<std::vector<uint8_t>> out = collector.frames();
    // More frames can arrive before the stop takes hold, and these are cut off. After a wait that
    // failed the list is filled up with empty frames, so callers can still index it.
    out.resize(frames);
    return out;
}

// Counts neighbouring pairs that differ, so n frames give n - 1 at most, and fewer than two frames
// give 0.
size_t changesBetween(const std::vector<std::vector<uint8_t>>& frames) {
    size_t changes = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        changes += frames[i] != frames[i - 1];
    return changes;
}

// Beside each frame the camera gives the same frame at half size: its every
// second pixel for the standard picture, the scene made at half size for a
// labelled one, none for a test's own frames; after a change of format too.
TEST(TestCameraTest, GivesEachFrameAtHalfSizeToo) {
    enum class Picture { Standard, Labelled, Sequence };
    for (const Picture picture : {Picture::Standard, Picture::Labelled, Picture::Sequence}) {
        SCOPED_TRACE(static_cast<int>(picture));
        CTestCamera camera;
        if (picture == Picture::Labelled) {
            ASSERT_TRUE(camera.setLabelledScene("branch"));
        }
        for (const int32_t width : {160, 81}) {
            const BITMAPINFOHEADER header = MakeRgb24Header(width, 61);
            ASSERT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 30));
            if (picture == Picture::Sequence)
                camera.setFrameSequence({std::vector<uint8_t>(header.biSizeImage, 9)});
            CFrameCollector collector(true);
            ASSERT_TRUE(camera.startStreaming(&collector));
            ASSERT_TRUE(WaitUntil([&] { return collector.count() >= 3; }));
            ASSERT_TRUE(camera.stopStreaming());
            const auto frames = collector.frames(), halves = collector.halves();
            ASSERT_EQ(frames.size(), halves.size());
            for (size_t i = 0; i < frames.size(); ++i) {
                if (picture == Picture::Sequence) {
                    EXPECT_TRUE(halves[i].empty());
                    continue;
                }
                ASSERT_EQ(halves[i].size(), HalfFrameHeader(header).biSizeImage);
                const std::vector<uint8_t> sampled = everySecondPixel(frames[i], width, 61);
                if (picture == Picture::Standard)
                    EXPECT_EQ(halves[i], sampled);
                else
                    EXPECT_LT(meanDifference(halves[i], sampled, width / 2, 30), 8.0);
            }
        }
    }
}

TEST(TestCameraTest, StillSceneNeverChanges) {
    CTestCamera camera;
    camera.setScene(TestSceneMode::Still);
    EXPECT_EQ(changesBetween(stream(camera, 5)), 0u);
}

// A labelled scene takes the place of the picture, and an empty name gives
// the standard picture back exactly.
TEST(TestCameraTest, LabelledSceneReplacesThePictureUntilCleared) {
    CTestCamera camera;
    camera.setScene(TestSceneMode::Still);
    // One frame is enough as a reference, because a still scene repeats the same picture.
    const std::vector<uint8_t> standard = stream(camera, 2)[0];
    EXPECT_FALSE(camera.setLabelledScene("no-such-scene"));
    // A refused name must leave the picture as it was.
    EXPECT_EQ(stream(camera, 2)[0], standard);
    ASSERT_TRUE(camera.setLabelledScene("noise-5"));
    EXPECT_STREQ(camera.labelledSceneName().c_str(), "noise-5");
    const auto noisy = stream(camera, 3);
    EXPECT_NE(noisy[0], standard);
    EXPECT_EQ(changesBetween(noisy), 2u) << "the noise changes every frame";
    ASSERT_TRUE(camera.setLabelledScene(""));
    EXPECT_STREQ(camera.labelledSceneName().c_str(), "");
    EXPECT_EQ(stream(camera, 2)[0], standard);
}

TEST(TestCameraTest, MovingSceneChangesEveryFrame) {
    CTestCamera camera;
    EXPECT_EQ(changesBetween(stream(camera, 5)), 4u);
}

TEST(TestCameraTest, BurstsAlternateMotionAndRest) {
    CTestCamera camera;
    camera.setBursts(3, 4);
    // Two whole rounds of three moves and four rests. The 14 frames have 13 neighbouring pairs,
    // one for each entry of expected.
    const auto frames = stream(camera, 14);
    // Positions 0 1 2 3 3 3 3 | 3 4 5 6 6 6 6: three moves, then four frames at rest.
    const bool expected[] = {1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    for (size_t i = 0; i + 1 < frames.size(); ++i)
        EXPECT_EQ(frames[i + 1] != frames[i], expected[i]) << i;
}

TEST(TestCameraTest, GivenSequenceIsDeliveredInOrderAndTheLastStays) {
    CTestCamera camera;
    BITMAPINFOHEADER header = MakeRgb24Header(64, 48);
    ASSERT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 30));
    std::vector<std::vector<uint8_t>> sequence;
    // Each frame is filled with one value, so a frame that is missing, repeated or out of order
    // shows at once.
    for (uint8_t v : {10, 20, 30})
        sequence.emplace_back(header.biSizeImage, v);
    camera.setFrameSequence(sequence);
    CFrameCollector collector;
    ASSERT_TRUE(camera.startStreaming(&collector));
    ASSERT_TRUE(WaitUntil([&] { return collector.count() >= 5; }));
    camera.stopStreaming();
    const auto frames = collector.frames();
    // Frames 0, 1 and 2 match their own entry; frames 3 and 4 must repeat entry 2.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(frames[i], sequence[i < 3 ? i : 2]) << i;
}

// At one frame a second the stream thread sleeps between frames: stopping
// wakes it and it ends.
TEST(TestCameraTest, StopEndsTheStreamThreadAtTheSlowestRate) {
    CTestCamera camera;
    BITMAPINFOHEADER header = MakeRgb24Header(64, 48);
    ASSERT_TRUE(camera.setFormat(&header, kHundredNsPerSecond));
    CFrameCollector collector;
    ASSERT_TRUE(camera.startStreaming(&collector));
    // The first frame shows that the thread is running, so the stop falls into the long pause
    // after it.
    ASSERT_TRUE(WaitUntil([&] { return collector.count() >= 1; }));
    // Makes the last check mean something: the thread is seen alive before it is expected to end.
    ASSERT_TRUE(ThreadCountReaches("testcam-stream", 1));
    bool stopped = false;
    ASSERT_TRUE(ReturnsWithin([&] { stopped = camera.stopStreaming(); }));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(ThreadsEnd("testcam-stream"));
}

} // namespace

namespace {

// Each listed size keeps rates to its own range; an unlisted one to the camera's.
TEST(TestCameraTest, RatesFollowTheListedRangeOfTheSize) {
    struct Case {
        int32_t width, height, askedFps, gotFps;
    };
    // 1920 x 1080 is held at both ends: 30 comes back as 10 and 1 as 5. At 1280 x 720 the asked 12
    // lies within the range and stays.
    const Case cases[] = {
        {320, 240, 30, 30},  {1920, 1080, 30, 10}, {1920, 1080, 1, 5},
        {1280, 720, 12, 12}, {800, 600, 1, 2},     {200, 100, 30, 30},
    };
    CTestCamera camera;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.askedFps);
        const BITMAPINFOHEADER header = MakeRgb24Header(c.width, c.height);
        ASSERT_TRUE(camera.setFormat(&header, FrameInterval100ns(c.askedFps)));
        BITMAPINFOHEADER got;
        int64_t interval_100ns = 0;
        ASSERT_TRUE(camera.getFormat(got, interval_100ns));
        EXPECT_EQ(FramesPerSecond(interval_100ns), c.gotFps);
    }
}

TEST(TestCameraTest, OfferCanLeaveOutPropertiesValuesFlagsAndSizes) {
    CTestCamera camera;
    // Exposure loses both its range and its value, gain keeps the range but not the value, and hue
    // keeps both with the automatic flag alone.
    camera.setPropertyOffer(PROPERTY_EXPOSURE, false, false, 0);
    camera.setPropertyOffer(PROPERTY_GAIN, true, false, 0);
    camera.setPropertyOffer(PROPERTY_HUE, true, true, PROPERTY_FLAG_AUTO);
    PropertyRange range;
    int32_t value = 0, flags = 0;
    EXPECT_FALSE(camera.getPropertyRange(PROPERTY_EXPOSURE, range));
    EXPECT_FALSE(camera.getProperty(PROPERTY_EXPOSURE, value, flags));
    EXPECT_TRUE(camera.getPropertyRange(PROPERTY_GAIN, range));
    EXPECT_FALSE(camera.getProperty(PROPERTY_GAIN, value, flags));
    ASSERT_TRUE(camera.getPropertyRange(PROPERTY_HUE, range));
    EXPECT_EQ(range.flags, PROPERTY_FLAG_AUTO);
    EXPECT_TRUE(camera.setProperty(PROPERTY_HUE, 0, PROPERTY_FLAG_AUTO));
    EXPECT_EQ(camera.capabilityCount(), 8);
    camera.setListsSizes(false);
    // Without listed sizes the count is 0, and even index 0 is refused.
    EXPECT_EQ(camera.capabilityCount(), 0);
    CaptureCapability caps;
    EXPECT_FALSE(camera.capability(0, caps));
}

} // namespace
