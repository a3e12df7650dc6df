#include <gtest/gtest.h>

#include <string>

#include "base/CStr.h"

TEST(CStr, NewAndNullGiveEmptyText) {
    CStr fresh;
    CStr fromNull(nullptr);
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_TRUE(fromNull.isEmpty());
    EXPECT_TRUE(fresh.equals(""));
    EXPECT_FALSE(fresh.equals(nullptr));
}

TEST(CStr, EqualsNullOnlyWithoutBuffer) {
    CStr noBuffer("x");
    ASSERT_TRUE(noBuffer.reserve(0, false));
    EXPECT_EQ(noBuffer.data(), nullptr);
    EXPECT_TRUE(noBuffer.equals(nullptr));
    EXPECT_FALSE(noBuffer.equals(""));
    EXPECT_TRUE(noBuffer.isEmpty());
    EXPECT_EQ(noBuffer.length(), 0);
    EXPECT_STREQ(noBuffer.c_str(), "");
}

TEST(CStr, AssignAppendConcat) {
    CStr s("abc");
    s.append(nullptr);
    s.append("");
    s.append("de");
    EXPECT_STREQ(s.c_str(), "abcde");
    CStr joined = s + "!";
    EXPECT_STREQ(joined.c_str(), "abcde!");
    EXPECT_STREQ(s.c_str(), "abcde");
    s = nullptr;
    EXPECT_TRUE(s.equals(""));
    CStr noBuffer;
    noBuffer.reserve(0, false);
    noBuffer.append("x");
    EXPECT_STREQ(noBuffer.c_str(), "x");
    s = s; // self-assignment keeps the text
    EXPECT_TRUE(s.equals(""));
}

TEST(CStr, FormatGrowsForLongResults) {
    CStr s("old");
    const std::string longText(1000, 'z');
    ASSERT_TRUE(s.format("<%s>", longText.c_str()));
    EXPECT_EQ(std::string(s.c_str()), "<" + longText + ">");
    const std::string empty;
    EXPECT_FALSE(s.format(empty.c_str()));
    EXPECT_FALSE(s.format(nullptr));
    EXPECT_EQ(s.length(), 1002);
}

TEST(CStr, TrimOnlySpaces) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"   ", ""}, {"  a b  ", "a b"}, {"\ta\n", "\ta\n"}, {" \tx\t ", "\tx\t"}, {"", ""}};
    for (auto& c : cases) {
        CStr s(c.in);
        s.trim();
        EXPECT_STREQ(s.c_str(), c.out) << "input [" << c.in << "]";
    }
}

TEST(CStr, CaseChangesOnlyAsciiLetters) {
    CStr s("aZ09\xe4\xc4_");
    s.toUpper();
    EXPECT_STREQ(s.c_str(), "AZ09\xe4\xc4_");
    s.toLower();
    EXPECT_STREQ(s.c_str(), "az09\xe4\xc4_");
}

TEST(CStr, ReserveRules) {
    CStr s("abc");
    char* before = s.data();
    ASSERT_TRUE(s.reserve(3, true)); // equal to length: buffer stays, text kept
    EXPECT_EQ(s.data(), before);
    EXPECT_STREQ(s.c_str(), "abc");
    ASSERT_TRUE(s.reserve(3, false)); // equal to length: emptied in place
    EXPECT_EQ(s.data(), before);
    EXPECT_STREQ(s.c_str(), "");

    CStr t("abc");
    ASSERT_TRUE(t.reserve(10, true));
    EXPECT_STREQ(t.c_str(), "abc");
    ASSERT_TRUE(t.reserve(2, true)); // old text does not fit: empty
    EXPECT_STREQ(t.c_str(), "");
    ASSERT_TRUE(t.reserve(8, false));
    EXPECT_STREQ(t.c_str(), "");
}
