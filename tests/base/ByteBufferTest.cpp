/*
 * Pins down how the byte buffer grows, keeps or clears its content, and refuses bad sizes. Exact
 * capacities are checked, so a change to the growth step shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/CByteBuffer.h"

// Growth adds 20480 spare bytes to what is needed: 1 + 20480 = 20481. Twenty chunks of 1000 bring
// the length to 20001 and 480 more fill the block exactly, without moving it. The next byte forces
// a new block of 20481 + 1 + 20480.
TEST(CByteBuffer, FirstAppendAllocatesSlackThenNothing) {
    CByteBuffer b;
    ASSERT_EQ(b.append("x", 1), 1);
    EXPECT_EQ(b.capacity(), 20481);
    const uint8_t* block = b.data();
    char chunk[1000] = {};
    for (int i = 0; i < 20; ++i)
        b.append(chunk, sizeof chunk);
    EXPECT_EQ(b.length(), 20001);
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(b.append(chunk, 480), 20481);
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(b.append("y", 1), 20482);
    EXPECT_EQ(b.capacity(), 20481 + 1 + 20480);
    EXPECT_EQ(b.data()[0], 'x');
    EXPECT_EQ(b.data()[20481], 'y');
}

TEST(CByteBuffer, ReserveKeepsOrZeroes) {
    CByteBuffer b;
    ASSERT_TRUE(b.reserve(8, false));
    b.append("abcd", 4);
    ASSERT_TRUE(b.reserve(8, true)); // same size, keep: nothing changes
    EXPECT_EQ(memcmp(b.data(), "abcd", 4), 0);
    ASSERT_TRUE(b.reserve(8, false)); // same size, no keep: zeroed, length unchanged
    EXPECT_EQ(b.length(), 4);
    EXPECT_EQ(b.data()[0], 0);
    b.setLength(0);
    b.append("wxyz", 4);
    ASSERT_TRUE(b.reserve(16, true));
    EXPECT_EQ(b.capacity(), 16);
    EXPECT_EQ(memcmp(b.data(), "wxyz", 4), 0);
    // Bytes gained by growing are zeroed as well, not just the kept ones copied.
    EXPECT_EQ(b.data()[4], 0);
    ASSERT_TRUE(b.reserve(32, false));
    EXPECT_EQ(b.data()[0], 0);
}

TEST(CByteBuffer, SetLengthWithinCapacityOnly) {
    CByteBuffer b;
    b.reserve(10, false);
    b.setLength(10);
    EXPECT_EQ(b.length(), 10);
    // One past the capacity: the call is ignored and the old length stays.
    b.setLength(11);
    EXPECT_EQ(b.length(), 10);
    b.clear();
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.data(), nullptr);
}

TEST(CByteBuffer, FailedGrowthKeepsContent) {
    CByteBuffer b;
    b.append("keep", 4);
    // 4 + INT32_MAX does not fit into 32 signed bits. The append must give up before reading its
    // source, which is far shorter than the length claims.
    EXPECT_EQ(b.append("x", INT32_MAX), 0);
    EXPECT_EQ(b.length(), 4);
    EXPECT_EQ(memcmp(b.data(), "keep", 4), 0);
    EXPECT_FALSE(b.reserve(-1, true));
}
