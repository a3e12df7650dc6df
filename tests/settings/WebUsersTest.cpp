/*
 * Checks the stored form of web passwords and the rules for adding web users. HashWebPassword
 * yields four parts joined by '$': scheme, iterations, salt and hash, the last two in Base64. The
 * tests split and decode them, compute the hash again with OpenSSL, and damage one part at a time
 * for VerifyWebPassword. SetWebUser and ReadWebUserHash are then run against one CIniFile, whose
 * users add up over the table.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "base/CBase64.h"
#include "settings/CIniFile.h"
#include "settings/SettingsSchema.h"
#include "settings/WebUsers.h"

namespace {

// Skips n separators and returns the text up to the next one: n = 1 in "a$b$c" starts at 2 and
// gives "b". For the last part find returns npos and substr takes the rest. n must not exceed the
// number of separators, since npos + 1 wraps to 0 and the count would start over.
std::string Part(const std::string& stored, int n) {
    size_t begin = 0;
    for (int i = 0; i < n; ++i)
        begin = stored.find('$', begin) + 1;
    return stored.substr(begin, stored.find('$', begin) - begin);
}

// The result is raw bytes that may hold zeros, so the length is passed on instead of relying on a
// terminator.
std::string Decoded(const std::string& text) {
    CBase64 codec;
    codec.decode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    return std::string(reinterpret_cast<const char*>(codec.output().data()),
                       static_cast<size_t>(codec.output().length()));
}

} // namespace

// The stored text is PBKDF2-HMAC-SHA256 of the password with its own 16
// random salt bytes and at least 200,000 iterations, as OpenSSL computes it.
TEST(WebUsersTest, StoredHashIsPbkdf2OfThePasswordWithItsOwnSalt) {
    CStr first, second, refusal;
    ASSERT_TRUE(HashWebPassword("correct horse", first, refusal)) << refusal.c_str();
    ASSERT_TRUE(HashWebPassword("correct horse", second, refusal));
    const std::string stored = first.c_str();
    EXPECT_EQ(Part(stored, 0), "pbkdf2-sha256");
    const int iterations = std::stoi(Part(stored, 1));
    EXPECT_GE(iterations, 200000);
    const std::string salt = Decoded(Part(stored, 2));
    EXPECT_EQ(salt.size(), 16u);
    unsigned char expected[32];
    // 13 is the length of the password without its terminating zero; counting that too would give
    // another hash.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC("correct horse", 13,
                                reinterpret_cast<const unsigned char*>(salt.data()), 16, iterations,
                                EVP_sha256(), 32, expected),
              1);
    EXPECT_EQ(Decoded(Part(stored, 3)), std::string(reinterpret_cast<char*>(expected), 32));
    EXPECT_NE(Part(stored, 2), Part(second.c_str(), 2)) << "each hash has its own salt";
    EXPECT_EQ(stored.find("correct horse"), std::string::npos);
}

TEST(WebUsersTest, OnlyTheRightPasswordMatchesAndDamagedHashesMatchNothing) {
    CStr stored, refusal;
    ASSERT_TRUE(HashWebPassword("correct horse", stored, refusal));
    const std::string text = stored.c_str();
    EXPECT_TRUE(VerifyWebPassword("correct horse", text.c_str()));
    for (const char* other : {"correct hors", "correct horse ", "Correct horse", ""})
        EXPECT_FALSE(VerifyWebPassword(other, text.c_str())) << other;
    // The rows with a salt and hash take them from the good text, so the changed part is what has
    // to cause the refusal. 99999999999 does not fit an int, and substr(4) drops one Base64 group,
    // which leaves 29 of the 32 hash bytes.
    const std::string damaged[] = {
        "",
        "correct horse",
        "md5$210000$" + Part(text, 2) + "$" + Part(text, 3),
        "pbkdf2-sha256$0$" + Part(text, 2) + "$" + Part(text, 3),
        "pbkdf2-sha256$99999999999$" + Part(text, 2) + "$" + Part(text, 3),
        "pbkdf2-sha256$210000x$" + Part(text, 2) + "$" + Part(text, 3),
        "pbkdf2-sha256$210000$" + Part(text, 2) + "$",
        "pbkdf2-sha256$210000$" + Part(text, 2) + "$" + Part(text, 3).substr(4),
        "pbkdf2-sha256$210000$" + Part(text, 2),
    };
    for (const std::string& bad : damaged)
        EXPECT_FALSE(VerifyWebPassword("correct horse", bad.c_str())) << bad;
}

// The one way a user is set, for the panel and --web-user alike: names
// that could carry anything else, and short passwords, are refused.
TEST(WebUsersTest, UsersAreStoredUnderPlainNamesOnly) {
    CIniFile store;
    CStr refusal, stored;
    // The limits are met from both sides: a name of 32 characters is taken and one of 33 refused,
    // a password of 8 characters is taken and one of 7 refused.
    const struct {
        const char* name;
        const char* password;
        bool stored;
    } rows[] = {
        {"alice", "correct horse", true},
        {"Bob.Smith_2-x", "12345678", true},
        {"abcdefghijklmnopqrstuvwxyz012345", "12345678", true},
        {"abcdefghijklmnopqrstuvwxyz0123456", "12345678", false},
        {"", "12345678", false},
        {"al ice", "12345678", false},
        {"al=ice", "12345678", false},
        {"[WEB]", "12345678", false},
        {"al/ice", "12345678", false},
        {"élise", "12345678", false},
        {"carol", "1234567", false},
        {"dave", "", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SetWebUser(store, row.name, row.password, refusal), row.stored) << row.name;
        // Reading back shows that a refused row left no entry behind, not just that the call
        // returned false.
        EXPECT_EQ(ReadWebUserHash(store, row.name, stored), row.stored) << row.name;
        if (row.stored)
            EXPECT_TRUE(VerifyWebPassword(row.password, stored.c_str())) << row.name;
        else
            EXPECT_FALSE(refusal.isEmpty()) << row.name;
    }
    // The three accepted rows. Setting alice again below replaces her hash, so the old password
    // stops matching.
    EXPECT_EQ(WebUserNames(store).size(), 3u);
    ASSERT_TRUE(SetWebUser(store, "alice", "another horse", refusal));
    ASSERT_TRUE(ReadWebUserHash(store, "alice", stored));
    EXPECT_TRUE(VerifyWebPassword("another horse", stored.c_str()));
    EXPECT_FALSE(VerifyWebPassword("correct horse", stored.c_str()));
}
