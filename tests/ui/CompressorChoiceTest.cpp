/*
 * Checks which index is chosen from a list of compressors for a stored driver name. A parametrised
 * test runs four names against one fixed list, and a plain test covers letter case and the empty
 * list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ui/CompressorChoice.h"

namespace {

std::vector<CompressorEntry> Listed(std::initializer_list<const char*> descriptions) {
    std::vector<CompressorEntry> list;
    for (const char* description : descriptions) {
        CompressorEntry entry{};
        // The entry is zeroed and the last byte is left alone, so a cut description still ends in
        // a zero.
        strncpy(entry.info.description, description, sizeof entry.info.description - 1);
        list.push_back(entry);
    }
    return list;
}

struct ChoiceCase {
    const char* name;
    const char* driver;
    int expected;
};

class ChooseCompressorTest : public ::testing::TestWithParam<ChoiceCase> {};

} // namespace

TEST_P(ChooseCompressorTest, PicksByTheDriverSetting) {
    // Entries 0 and 3 differ only in case, and 1 and 4 both contain "DivX", so the expected index
    // tells a first match from a last one.
    const auto list =
        Listed({"Motion JPEG", "MPEG-4 DivX compatible", "H.264", "motion jpeg", "Another DivX"});
    EXPECT_EQ(ChooseCompressor(list, GetParam().driver), GetParam().expected);
}

const ChoiceCase kChoiceCases[] = {
    {"EqualIgnoringCaseLastWins", "MOTION JPEG", 3},
    {"EmptyTakesFirstDivX", "", 1},
    {"UnknownTakesTheFirst", "Cinepak", 0},
    {"NoPartialMatch", "H.26", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChooseCompressorTest, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseCompressor, DivXIsCaseSensitiveAndAnEmptyListChoosesNothing) {
    // "divx lower" does not count as DivX, so the choice falls back to index 0 and not to 1.
    EXPECT_EQ(ChooseCompressor(Listed({"FFV1", "divx lower"}), ""), 0);
    EXPECT_EQ(ChooseCompressor({}, ""), -1);
    EXPECT_EQ(ChooseCompressor({}, "FFV1"), -1);
}
