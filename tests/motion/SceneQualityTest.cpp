#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "SceneQuality.h"

namespace {

// Key rows of the quality table for the simple comparison, run just long
// enough: the light switch comes at 3 s, a crossing begins at 2.5 s.
struct KeyRow {
    const char* scene;
    uint32_t run_ms;
    bool falseEvents; // some (true) or none
    int missed;       // of the one crossing; -1 for a scene without one
};

void PrintTo(const KeyRow& row, std::ostream* out) {
    *out << row.scene;
}

constexpr KeyRow kKeyRows[] = {
    {"noise-8", 3000, true, -1},
    {"light-switch", 5000, false, -1},
    {"person-near", 5000, false, 0},
    {"person-far", 8500, false, 1},
};

class SceneQualityTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(SceneQualityTest, SimpleModeRow) {
    const KeyRow& row = GetParam();
    SceneRunOptions options;
    options.run_ms = row.run_ms;
    SceneResult result;
    ASSERT_TRUE(RunScene(row.scene, DetectorSetup{"simple", "none"}, options, result));
    EXPECT_EQ(result.falseEvents > 0, row.falseEvents) << result.falseEvents << " false events";
    if (row.missed < 0) {
        EXPECT_EQ(result.objects, 0);
    } else {
        EXPECT_EQ(result.objects, 1);
        EXPECT_EQ(result.missed, row.missed);
        EXPECT_EQ(result.entryToMotion_ms >= 0, row.missed == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(KeyRows, SceneQualityTest, ::testing::ValuesIn(kKeyRows),
                         [](const ::testing::TestParamInfo<KeyRow>& info) {
                             std::string name = info.param.scene;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
