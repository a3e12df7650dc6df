#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "SceneQuality.h"

namespace {

// Key rows of the quality table, run just long enough: the light switch
// comes at 3 s, a crossing begins at 2.5 s.
struct KeyRow {
    const char* scene;
    uint32_t run_ms;
    bool falseEvents; // some (true) or none
    int missed;       // of the one crossing; -1 for a scene without one
    const char* mask = "none";
    int minArea = -1; // the adaptive mode's; -1: its default
};

void PrintTo(const KeyRow& row, std::ostream* out) {
    *out << row.scene << " mask " << row.mask << " area " << row.minArea;
}

void ExpectRow(const KeyRow& row, const char* mode) {
    SceneRunOptions options;
    options.run_ms = row.run_ms;
    SceneResult result;
    ASSERT_TRUE(RunScene(row.scene, DetectorSetup{mode, row.mask, row.minArea}, options, result));
    EXPECT_EQ(result.falseEvents > 0, row.falseEvents) << result.falseEvents << " false events";
    if (row.missed < 0) {
        EXPECT_EQ(result.objects, 0);
    } else {
        EXPECT_EQ(result.objects, 1);
        EXPECT_EQ(result.missed, row.missed);
        EXPECT_EQ(result.entryToMotion_ms >= 0, row.missed == 0);
    }
}

std::string RowName(const ::testing::TestParamInfo<KeyRow>& info) {
    std::string name = info.param.scene;
    if (strcmp(info.param.mask, "none"))
        name = name + "_masked_" + info.param.mask;
    if (info.param.minArea >= 0)
        name += "_area_" + std::to_string(info.param.minArea);
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

constexpr KeyRow kKeyRows[] = {
    {"noise-8", 3000, true, -1},
    {"light-switch", 5000, false, -1},
    {"person-near", 5000, false, 0},
    {"person-far", 8500, false, 1},
};

class SceneQualityTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(SceneQualityTest, SimpleModeRow) {
    ExpectRow(GetParam(), "simple");
}

INSTANTIATE_TEST_SUITE_P(KeyRows, SceneQualityTest, ::testing::ValuesIn(kKeyRows), RowName);

// Where the simple mode fails (noise, the far person) and what only a
// region's size tells (the animal); the road mask hides the car.
constexpr KeyRow kAdaptiveRows[] = {
    {"noise-8", 4000, false, -1},
    {"noise-12", 4000, false, -1},
    {"light-switch", 5000, false, -1},
    {"person-far", 8500, false, 0},
    {"animal", 7000, false, 1},
    {"animal", 7000, false, 0, "none", 0},
    {"branch", 5000, false, -1, "branch"},
    {"car", 5000, false, 1, "road"},
};

class AdaptiveSceneQualityTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(AdaptiveSceneQualityTest, AdaptiveModeRow) {
    ExpectRow(GetParam(), "adaptive");
}

INSTANTIATE_TEST_SUITE_P(KeyRows, AdaptiveSceneQualityTest, ::testing::ValuesIn(kAdaptiveRows),
                         RowName);

} // namespace
