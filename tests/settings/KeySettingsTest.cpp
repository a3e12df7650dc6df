#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TestData.h"
#include "settings/CKeySettings.h"

namespace {

std::string hexOf(const uint8_t* bytes, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < n; ++i) {
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 15]);
    }
    return hex;
}

const char kDefaultKeyHex[] = "a1c7e0b8d2f6a9c3e5b7d1f0a8c6e2b4d9f3a7c1e6b0d8f2";

} // namespace

TEST(CKeySettings, Defaults) {
    const CKeySettings keys;
    EXPECT_TRUE(keys.usable());
    EXPECT_EQ(hexOf(keys.cipherKey(), CKeySettings::kCipherKeyBytes), kDefaultKeyHex);
    EXPECT_EQ(keys.passwordKeyByte(), 0x6B);
    EXPECT_EQ(std::string(keys.pad(), 8), "53842047");
}

TEST(CKeySettings, MissingFileKeepsDefaults) {
    TempDir dir;
    CKeySettings keys;
    CStr error("old");
    EXPECT_TRUE(keys.load(dir.file("ombrel.key").c_str(), &error));
    EXPECT_TRUE(keys.usable());
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(hexOf(keys.cipherKey(), CKeySettings::kCipherKeyBytes), kDefaultKeyHex);
    EXPECT_TRUE(keys.load(nullptr));
}

TEST(CKeySettings, FileValuesOverDefaults) {
    CKeySettings keys;
    ASSERT_TRUE(keys.load(TestDataPath("custom.key").c_str()));
    EXPECT_EQ(hexOf(keys.cipherKey(), CKeySettings::kCipherKeyBytes),
              "0123456789abcdef23456789abcdef01456789abcdef0123");
    EXPECT_EQ(keys.passwordKeyByte(), 0x5A);
    EXPECT_EQ(std::string(keys.pad(), 8), "Zx9!Qw3%");
}

TEST(CKeySettings, FileTable) {
    struct {
        const char* file;
        bool usable;
        const char* error;
    } cases[] = {
        {"", true, ""},
        {"# nothing set\n\n", true, ""},
        {"pad=abcdefgh", true, ""},
        {"password_key_byte=00\n", true, ""},
        {"password_key_byte=0\n", false, "line 1: malformed value of password_key_byte"},
        {"password_key_byte=zz\n", false, "line 1: malformed value of password_key_byte"},
        {"\npad=1234567\n", false, "line 2: malformed value of pad"},
        {"pad=123456789\n", false, "line 1: malformed value of pad"},
        {"pad=1234 678\n", false, "line 1: malformed value of pad"},
        {"cipher_key=0123\n", false, "line 1: malformed value of cipher_key"},
        {"cipher_key=0123456789abcdef0123456789abcdef456789abcdef0123\n", false,
         "line 1: malformed value of cipher_key"}, // K1 equals K2
        {"cipher_key=0123456789abcdef23456789abcdef01016789abcdef0123\n", true, ""},
        {"pad=abcdefgh\npad=abcdefgh\n", false, "line 2: pad given twice"},
        {"padding=abcdefgh\n", false, "line 1: unknown name padding"},
        {"just text\n", false, "line 1: no name=value"},
    };
    TempDir dir;
    const std::string path = dir.file("ombrel.key");
    for (const auto& c : cases) {
        WriteFileBytes(path, c.file);
        CKeySettings keys;
        CStr error;
        EXPECT_EQ(keys.load(path.c_str(), &error), c.usable) << c.file;
        EXPECT_EQ(keys.usable(), c.usable) << c.file;
        EXPECT_STREQ(error.c_str(), c.error) << c.file;
    }
}

TEST(CKeySettings, UnreadableFileIsUnusable) {
    TempDir dir;
    CKeySettings keys;
    CStr error;
    EXPECT_FALSE(keys.load(dir.path().c_str(), &error)); // a folder cannot be read as a file
    EXPECT_FALSE(keys.usable());
    EXPECT_FALSE(error.isEmpty());
}

TEST(CKeySettings, LoadingAgainStartsFromDefaults) {
    CKeySettings keys;
    ASSERT_TRUE(keys.load(TestDataPath("custom.key").c_str()));
    EXPECT_FALSE(keys.load(TestDataPath("malformed.key").c_str()));
    EXPECT_TRUE(keys.load(nullptr));
    EXPECT_TRUE(keys.usable());
    EXPECT_EQ(keys.passwordKeyByte(), CKeySettings::kDefaultPasswordKeyByte);
}

TEST(CKeySettings, LoadCurrentReadsTheKeyFileOfAFolder) {
    const CKeySettings saved = CKeySettings::current();
    TempDir dir;
    WriteFileBytes(dir.file(CKeySettings::kFileName), ReadFileBytes(TestDataPath("custom.key")));
    EXPECT_TRUE(CKeySettings::loadCurrent(dir.path().c_str()));
    EXPECT_EQ(CKeySettings::current().passwordKeyByte(), 0x5A);
    WriteFileBytes(dir.file(CKeySettings::kFileName), "pad=short\n");
    EXPECT_FALSE(CKeySettings::loadCurrent(dir.path().c_str()));
    EXPECT_FALSE(CKeySettings::current().usable());
    CKeySettings::setCurrent(saved);
}

// A key file others may read is still used, with a warning for the operator;
// an owner-only one gives none.
TEST(CKeySettings, KeyFileOthersCanReadIsWarnedAbout) {
    const CKeySettings saved = CKeySettings::current();
    TempDir dir;
    const std::string path = dir.file(CKeySettings::kFileName);
    WriteFileBytes(path, ReadFileBytes(TestDataPath("custom.key")));
    const struct {
        mode_t mode;
        bool warned;
    } cases[] = {{0600, false}, {0400, false}, {0700, false}, {0644, true},
                 {0640, true},  {0604, true},  {0620, true},  {0602, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        CKeySettings keys;
        EXPECT_TRUE(keys.load(path.c_str()));
        EXPECT_EQ(keys.passwordKeyByte(), 0x5A);
        EXPECT_EQ(!keys.warning().isEmpty(), c.warned) << keys.warning().c_str();
        CStr warning("old");
        EXPECT_TRUE(CKeySettings::loadCurrent(dir.path().c_str(), nullptr, &warning));
        EXPECT_STREQ(warning.c_str(), keys.warning().c_str());
    }
    CKeySettings keys;
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(keys.load(path.c_str()));
    EXPECT_NE(std::string(keys.warning().c_str()).find("mode 0644"), std::string::npos);
    EXPECT_TRUE(keys.load(dir.file("missing.key").c_str()));
    EXPECT_TRUE(keys.warning().isEmpty());
    CKeySettings::setCurrent(saved);
}
