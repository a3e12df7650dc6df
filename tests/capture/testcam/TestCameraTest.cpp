#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "CaptureTestSupport.h"
#include "RecordTestSupport.h"
#include "capture/testcam/CTestCamera.h"
#include "capture/testcam/CTestScene.h"

namespace {

std::vector<uint8_t> drawScene(CTestScene& scene, uint32_t position = 0) {
    std::vector<uint8_t> frame(scene.imageBytes());
    scene.draw(frame.data(), position);
    return frame;
}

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
    const std::vector<uint8_t> standard = drawScene(scene);
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        PropertyRange range;
        CTestScene::defaultRange(i, range);
        const int32_t saved = values[i];
        values[i] = range.defaultValue == range.minimum ? range.maximum : range.minimum;
        scene.setProperties(values, automatic);
        EXPECT_NE(drawScene(scene), standard) << kPropertyNames[i];
        values[i] = saved;
    }
    scene.setProperties(values, automatic);
    EXPECT_EQ(drawScene(scene), standard);
}

std::vector<std::vector<uint8_t>> stream(CTestCamera& camera, size_t frames) {
    CFrameCollector collector;
    BITMAPINFOHEADER header = MakeRgb24Header(64, 48);
    EXPECT_TRUE(camera.setFormat(&header, kHundredNsPerSecond / 30));
    EXPECT_TRUE(camera.startStreaming(&collector));
    EXPECT_TRUE(WaitFor([&] { return collector.count() >= frames; }));
    EXPECT_TRUE(camera.stopStreaming());
    std::vector<std::vector<uint8_t>> out = collector.frames();
    out.resize(frames);
    return out;
}

size_t changesBetween(const std::vector<std::vector<uint8_t>>& frames) {
    size_t changes = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        changes += frames[i] != frames[i - 1];
    return changes;
}

TEST(TestCameraTest, StillSceneNeverChanges) {
    CTestCamera camera;
    camera.setScene(TestSceneMode::Still);
    EXPECT_EQ(changesBetween(stream(camera, 5)), 0u);
}

TEST(TestCameraTest, MovingSceneChangesEveryFrame) {
    CTestCamera camera;
    EXPECT_EQ(changesBetween(stream(camera, 5)), 4u);
}

TEST(TestCameraTest, BurstsAlternateMotionAndRest) {
    CTestCamera camera;
    camera.setBursts(3, 4);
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
    for (uint8_t v : {10, 20, 30})
        sequence.emplace_back(header.biSizeImage, v);
    camera.setFrameSequence(sequence);
    CFrameCollector collector;
    ASSERT_TRUE(camera.startStreaming(&collector));
    ASSERT_TRUE(WaitFor([&] { return collector.count() >= 5; }));
    camera.stopStreaming();
    const auto frames = collector.frames();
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
    ASSERT_TRUE(WaitFor([&] { return collector.count() >= 1; }));
    ASSERT_TRUE(ThreadCountReaches("testcam-stream", 1));
    bool stopped = false;
    ASSERT_TRUE(ReturnsWithin([&] { stopped = camera.stopStreaming(); }));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(ThreadsEnd("testcam-stream"));
}

} // namespace
