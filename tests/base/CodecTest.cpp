/*
 * Tests Base64 in both directions, first through the codec's own output buffer and then by
 * transforming a buffer in place. The plain base codec is checked as well: it refuses both
 * directions.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/CBase64.h"

namespace {

// Returns a marker text on failure, so that a refused input differs from a successful empty
// result, as when decoding "****".
std::string run(bool encode, const std::string& in) {
    CBase64 codec;
    const auto* data = reinterpret_cast<const uint8_t*>(in.data());
    const bool ok = encode ? codec.encode(data, static_cast<int32_t>(in.size()))
                           : codec.decode(data, static_cast<int32_t>(in.size()));
    if (!ok)
        return "<fail>";
    return std::string(reinterpret_cast<const char*>(codec.output().data()),
                       static_cast<size_t>(codec.output().length()));
}

} // namespace

// The three raw bytes ff fe 00 split into the 6-bit values 63, 63, 56 and 0, giving "//4A". Their
// string is built with an explicit length because of the zero byte.
TEST(CBase64, Encode) {
    struct {
        std::string in, out;
    } cases[] = {{"abc", "YWJj"},
                 {"ab", "YWI="},
                 {"a", "YQ=="},
                 {"foobar", "Zm9vYmFy"},
                 {std::string("\xff\xfe\x00", 3), "//4A"},
                 {"", "<fail>"}};
    for (auto& c : cases)
        EXPECT_EQ(run(true, c.in), c.out) << c.in;
}

// Padding is optional: the two values of "ZA" still hold one full byte, whereas a lone "Z" carries
// just 6 bits and yields nothing.
TEST(CBase64, Decode) {
    struct {
        std::string in, out;
    } cases[] = {
        {"YWI=", "ab"},     {"YWJj", "abc"}, {"Y\r\nW\nJ j", "abc"}, // foreign characters skipped
        {"YQ==YWJj", "a"},                                           // stops at the first '='
        {"YWJjZ", "abc"}, // a single left-over value is dropped
        {"YWJjZA", "abcd"}, {"****", ""},    {"", "<fail>"}};
    for (auto& c : cases)
        EXPECT_EQ(run(false, c.in), c.out) << c.in;
}

TEST(CBase64, RoundTripAllLengths) {
    std::string data;
    for (int n = 0; n < 300; ++n) {
        // 37 is odd, so the narrowed products run through all 256 byte values before repeating.
        data.push_back(static_cast<char>(n * 37));
        const std::string encoded = run(true, data);
        // Each started group of three bytes gives four characters: 4 bytes make 4 * (6 / 3) = 8.
        EXPECT_EQ(encoded.size(), 4 * ((data.size() + 2) / 3));
        EXPECT_EQ(run(false, encoded), data);
    }
}

TEST(CCodec, BufferTransformsInPlace) {
    CByteBuffer buffer;
    buffer.append("abc", 3);
    CBase64 codec;
    ASSERT_TRUE(codec.encodeBuffer(buffer, true));
    // The length is passed explicitly, so the check does not depend on a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 4), "YWJj");
    ASSERT_TRUE(codec.decodeBuffer(buffer, true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 3), "abc");

    CCodec base;
    EXPECT_FALSE(base.encodeBuffer(buffer, true));
    EXPECT_FALSE(base.decodeBuffer(buffer, true));
    // A refused transformation leaves the buffer's content length alone.
    EXPECT_EQ(buffer.length(), 3);

    CByteBuffer empty;
    EXPECT_FALSE(codec.encodeBuffer(empty, true));
}
