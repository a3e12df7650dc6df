/*
 * Runs a triple DES codec against known vectors, input that does not fill a block, a key varied by
 * one byte, and round trips. Keys and cipher texts are written as hex and turned into bytes by the
 * helpers; run then sends one buffer through the codec in either direction and copies the output
 * out, so tests compare plain strings. The vector and round-trip tests use one codec object for
 * both directions in turn, so a state left over from encoding would show when decoding.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/CTripleDesCodec.h"

namespace {

using Key = uint8_t[CTripleDesCodec::kKeyBytes];

// Takes two digits at a time. An odd last digit is dropped by the bound i + 1 < size, so "ABC"
// gives the single byte 0xAB.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // The loop variable is unsigned so that bytes from 0x80 up give an index of 8 to 15; as a
    // negative char, c >> 4 would point before the table.
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// key is a reference to the array, so sizeof key is the whole key length and not the size of a
// pointer.
void makeKey(const std::string& hex, Key& key) {
    const std::string bytes = fromHex(hex);
    ASSERT_EQ(bytes.size(), sizeof key);
    memcpy(key, bytes.data(), sizeof key);
}

// The length comes from the codec's output and not from the input, so a wrong output size shows in
// the comparison. Passing it explicitly also keeps zero bytes in the cipher text.
std::string run(CTripleDesCodec& codec, bool encode, const std::string& in) {
    const auto* data = reinterpret_cast<const uint8_t*>(in.data());
    const auto n = static_cast<int32_t>(in.size());
    EXPECT_TRUE(encode ? codec.encode(data, n) : codec.decode(data, n));
    return std::string(reinterpret_cast<const char*>(codec.output().data()),
                       static_cast<size_t>(codec.output().length()));
}

} // namespace

// Published known-answer vectors: single DES (FIPS 46 / FIPS 81, all three
// keys equal) and the three-key example of NIST SP 800-67.
TEST(CTripleDesCodec, KnownAnswers) {
    struct {
        const char* key;
        std::string plain;
        const char* cipherHex;
    } cases[] = {
        {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", "Now is t", "3FA40E8A984D4815"},
        {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", "Now is the time for all ",
         "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
        {"133457799BBCDFF1133457799BBCDFF1133457799BBCDFF1", fromHex("0123456789ABCDEF"),
         "85E813540F0AB405"},
        {"0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "The qufck brown fox jump",
         "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900"},
    };
    for (const auto& c : cases) {
        Key key;
        makeKey(c.key, key);
        CTripleDesCodec codec(key);
        EXPECT_EQ(toHex(run(codec, true, c.plain)), c.cipherHex) << c.key;
        EXPECT_EQ(run(codec, false, fromHex(c.cipherHex)), c.plain) << c.key;
    }
}

TEST(CTripleDesCodec, TailBytesXoredWithFirstKeyByte) {
    Key key;
    makeKey("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", key);
    CTripleDesCodec codec(key);
    // Ten bytes: one full block of eight and a tail of two.
    const std::string plain = "The qufc" + std::string("\x10\xFF", 2);
    const std::string cipher = run(codec, true, plain);
    ASSERT_EQ(cipher.size(), 10u);
    // The same first block as the three-key vector, then 0x10^0x01, 0xFF^0x01.
    EXPECT_EQ(toHex(cipher), "A826FD8CE53B855F11FE");
    EXPECT_EQ(run(codec, false, cipher), plain);
}

TEST(CTripleDesCodec, ShortAndEmptyInputs) {
    Key key;
    makeKey("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", key);
    CTripleDesCodec codec(key);
    // Three bytes make no full block, so each is XORed with the first key byte 0x01: 0x61, 0x62,
    // 0x63 become 0x60, 0x63, 0x62.
    EXPECT_EQ(toHex(run(codec, true, "abc")), "606362");
    EXPECT_EQ(run(codec, true, ""), "");
    EXPECT_TRUE(codec.encode(nullptr, 0));
    EXPECT_FALSE(codec.encode(nullptr, 3));
}

TEST(CTripleDesCodec, KeyByteReplacesFirstByteOfCipherKey) {
    const CKeySettings defaults;
    Key key;
    memcpy(key, defaults.cipherKey(), sizeof key);
    key[0] = 0x42;
    CTripleDesCodec explicitKey(key);
    CTripleDesCodec fromByte(0x42, defaults);
    const std::string plain = "0123456789abcdefXYZ";
    const std::string cipher = run(explicitKey, true, plain);
    EXPECT_EQ(run(fromByte, true, plain), cipher);
    // The 19 bytes are two blocks and a tail of three, so index 16 is the first tail byte, 'X'.
    EXPECT_EQ(static_cast<uint8_t>(cipher[16]), 'X' ^ 0x42);
    // 0x43 would differ only in the parity bit, which DES ignores.
    CTripleDesCodec otherByte(0x44, defaults);
    // The tail is left out because it differs for another key byte in any case; the two full
    // blocks show that the cipher key changed.
    EXPECT_NE(run(otherByte, true, plain).substr(0, 16), cipher.substr(0, 16));
}

TEST(CTripleDesCodec, RoundTripsAndDirectionChanges) {
    const CKeySettings defaults;
    CTripleDesCodec codec(defaults.passwordKeyByte(), defaults);
    // Lengths 0 to 40 cover zero to five full blocks and each tail length from 0 to 7.
    for (int n = 0; n <= 40; ++n) {
        std::string plain;
        for (int i = 0; i < n; ++i)
            plain.push_back(static_cast<char>(i * 29 + n));
        const std::string cipher = run(codec, true, plain);
        ASSERT_EQ(cipher.size(), plain.size());
        // Shorter input has no enciphered block, and for n = 0 both strings are empty and so
        // equal.
        if (n >= 8) {
            EXPECT_NE(cipher.substr(0, 8), plain.substr(0, 8));
        }
        EXPECT_EQ(run(codec, false, cipher), plain) << n;
    }
}
