#include <gtest/gtest.h>

#include <vector>

#include "capture/CRetryBackoff.h"

// A camera that stays away is tried ever less often, up to half a minute
// apart; once it answers, the next loss starts again at one second.
TEST(RetryBackoff, WaitsDoubleUpToHalfAMinuteAndStartOverAfterASuccess) {
    CRetryBackoff backoff;
    const std::vector<unsigned> grown = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    std::vector<unsigned> waits;
    for (size_t i = 0; i < grown.size(); ++i)
        waits.push_back(backoff.next_ms());
    EXPECT_EQ(waits, grown);
    backoff.reset();
    EXPECT_EQ(backoff.next_ms(), 1000u);
    EXPECT_EQ(backoff.next_ms(), 2000u);
}
