/*
 * Checks how passwords become stored text and back, and how the mail password moves from clear to
 * protected form. encodePassword combines the password with the pad by XOR, enciphers blocks of
 * eight bytes and writes them as base64; decodePassword reverses this. storedBlock undoes only the
 * base64 and cipher steps, so a test can look at the padded block itself. Most tests pass their
 * keys explicitly; one swaps the shared current CKeySettings and has to put the old ones back.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/CBase64.h"
#include "settings/CIniFile.h"
#include "settings/CTripleDesCodec.h"
#include "settings/MailPassword.h"
#include "settings/PasswordProtection.h"

namespace {

// The stored text deciphered back to the block that was enciphered.
std::string storedBlock(const CStr& stored, const CKeySettings& keys) {
    CBase64 base64;
    EXPECT_TRUE(base64.decode(reinterpret_cast<const uint8_t*>(stored.c_str()), stored.length()));
    CTripleDesCodec cipher(keys.passwordKeyByte(), keys);
    EXPECT_TRUE(cipher.decode(base64.output().data(), base64.output().length()));
    // The length is passed explicitly because the block can contain a zero byte, at which a plain
    // C string would end.
    return std::string(reinterpret_cast<const char*>(cipher.output().data()),
                       static_cast<size_t>(cipher.output().length()));
}

} // namespace

TEST(PasswordProtection, StoredLengthFollowsBlockSize) {
    const CKeySettings keys;
    // The length is rounded up to whole blocks of eight, then to whole base64 groups. Nine
    // characters take 16 bytes and so 24 characters; 17 take 24 bytes and so 32. A password that
    // fills its last block exactly gets no extra one.
    struct {
        const char* plain;
        int storedChars;
    } cases[] = {{"a", 12},
                 {"12345678", 12},
                 {"123456789", 24},
                 {"0123456789abcdef", 24},
                 {"0123456789abcdefg", 32},
                 {"0123456789abcdef01234567", 32}};
    for (const auto& c : cases) {
        CStr stored;
        ASSERT_TRUE(encodePassword(c.plain, stored, keys));
        EXPECT_EQ(stored.length(), c.storedChars) << c.plain;
    }
}

TEST(PasswordProtection, EightCharactersFillOneBlockWithoutPad) {
    const CKeySettings keys;
    CStr stored;
    ASSERT_TRUE(encodePassword("secret!!", stored, keys));
    // Eight bytes split into groups of three, three and two, so the base64 text ends in exactly
    // one '='.
    EXPECT_EQ(stored.c_str()[11], '=');
    EXPECT_NE(stored.c_str()[10], '=');
    std::string expected = "secret!!";
    for (int i = 0; i < 8; ++i)
        expected[i] ^= keys.pad()[i];
    EXPECT_EQ(storedBlock(stored, keys), expected);
}

TEST(PasswordProtection, ShortPasswordKeepsPadCharactersAfterIt) {
    const CKeySettings keys;
    CStr stored;
    ASSERT_TRUE(encodePassword("ab", stored, keys));
    // Starts from the bare pad: bytes 2 to 7 have no password character to combine with and stay
    // as they are.
    std::string expected(keys.pad(), 8);
    expected[0] ^= 'a';
    expected[1] ^= 'b';
    EXPECT_EQ(storedBlock(stored, keys), expected);
}

TEST(PasswordProtection, CharacterEqualToPadBecomesZeroAndDecodes) {
    const CKeySettings keys;
    // The middle character equals the pad at its own position, so XOR gives zero there. Decoding
    // must not take that zero for the end and lose the "y".
    const std::string plain = std::string("x") + keys.pad()[1] + "y";
    CStr stored, decoded;
    ASSERT_TRUE(encodePassword(plain.c_str(), stored, keys));
    EXPECT_EQ(storedBlock(stored, keys)[1], '\0');
    ASSERT_TRUE(decodePassword(stored, decoded, keys));
    EXPECT_EQ(decoded.c_str(), plain);
}

TEST(PasswordProtection, RoundTripLengthsAndAllByteValues) {
    const CKeySettings keys;
    for (int length = 1; length <= 24; ++length) {
        // The formula keeps every byte within 1 to 255, since a zero would end the C string early.
        // With length 3 and first 250 the bytes are 250, 6 and 17. Longer passwords take wider
        // steps between starting values.
        for (int first = 1; first <= 255; first += length) {
            std::string plain;
            for (int i = 0; i < length; ++i)
                plain.push_back(static_cast<char>((first + i * 11 - 1) % 255 + 1));
            CStr stored, decoded;
            ASSERT_TRUE(encodePassword(plain.c_str(), stored, keys));
            ASSERT_TRUE(decodePassword(stored, decoded, keys));
            ASSERT_EQ(decoded.c_str(), plain) << length << " " << first;
        }
    }
    // Covers each non-zero byte alone, including the one equal to the first pad character, which
    // is stored as zero.
    for (int c = 1; c <= 255; ++c) {
        const char plain[2] = {static_cast<char>(c), '\0'};
        CStr stored, decoded;
        ASSERT_TRUE(encodePassword(plain, stored, keys));
        ASSERT_TRUE(decodePassword(stored, decoded, keys));
        ASSERT_STREQ(decoded.c_str(), plain) << c;
    }
}

TEST(PasswordProtection, EmptyInputFailsAndLeavesOutputAlone) {
    const CKeySettings keys;
    CStr out("unchanged");
    EXPECT_FALSE(encodePassword("", out, keys));
    // A CStr made from a null pointer counts as an empty password.
    EXPECT_FALSE(encodePassword(CStr(nullptr), out, keys));
    EXPECT_FALSE(decodePassword("", out, keys));
    EXPECT_STREQ(out.c_str(), "unchanged");
}

TEST(PasswordProtection, DamagedStoredTextDecodesToSomething) {
    const CKeySettings keys;
    CStr plain("unchanged");
    EXPECT_TRUE(decodePassword("not base64 at all!", plain, keys));
    EXPECT_TRUE(decodePassword("***", plain, keys));
    // Only the second result is compared: text without a single base64 character decodes to an
    // empty password and still reports success.
    EXPECT_STREQ(plain.c_str(), "");
}

TEST(PasswordProtection, OtherKeysCannotReadTheStoredText) {
    const CKeySettings defaults;
    CKeySettings custom;
    ASSERT_TRUE(custom.load(SETTINGS_TEST_DATA "/custom.key"));
    CStr stored, decoded;
    ASSERT_TRUE(encodePassword("ftp-password", stored, defaults));
    // Decoding with the wrong keys also returns true, so the result does not tell a caller that
    // the keys differ; only the text does.
    ASSERT_TRUE(decodePassword(stored, decoded, custom));
    EXPECT_STRNE(decoded.c_str(), "ftp-password");
    CStr storedCustom;
    ASSERT_TRUE(encodePassword("ftp-password", storedCustom, custom));
    EXPECT_STRNE(storedCustom.c_str(), stored.c_str());
}

TEST(PasswordProtection, UnusableKeysRefuse) {
    CKeySettings broken;
    EXPECT_FALSE(broken.load(SETTINGS_TEST_DATA "/malformed.key"));
    CStr out("unchanged");
    EXPECT_FALSE(encodePassword("pw", out, broken));
    // The text has the length of one whole enciphered block, so the refusal comes from the keys
    // that failed to load.
    EXPECT_FALSE(decodePassword("AAAAAAAAAAA=", out, broken));
    EXPECT_STREQ(out.c_str(), "unchanged");
}

TEST(PasswordProtection, CurrentSettingsAreUsedByDefault) {
    const CKeySettings saved = CKeySettings::current();
    CKeySettings custom;
    ASSERT_TRUE(custom.load(SETTINGS_TEST_DATA "/custom.key"));
    CStr stored, decoded;
    ASSERT_TRUE(encodePassword("ftp-password", stored, custom));
    // From here on calls without a key argument use the custom keys. The settings are shared by
    // the whole process, so they are restored below before the last check, which expects the saved
    // keys to give another text.
    CKeySettings::setCurrent(custom);
    ASSERT_TRUE(decodePassword(stored, decoded));
    EXPECT_STREQ(decoded.c_str(), "ftp-password");
    CKeySettings::setCurrent(saved);
    ASSERT_TRUE(decodePassword(stored, decoded));
    EXPECT_STRNE(decoded.c_str(), "ftp-password");
}

// The mail password is never in the file as the base64 text the server
// takes; one an earlier version stored so still works until it is protected.
TEST(MailPassword, StoredProtectedWhileAnEarlierClearOneStillReads) {
    CIniFile ini;
    // Reads the key directly, bypassing ReadMailPassword, to show what the file would really hold.
    const auto raw = [&ini] {
        CStr text;
        ini.getString("SERVER_ACCOUNT", "MAIL_AUTH_PASSWD", "", text);
        return std::string(text.c_str());
    };
    EXPECT_FALSE(ProtectMailPassword(ini)); // none stored
    EXPECT_TRUE(ReadMailPassword(ini).isEmpty());

    ini.setString("SERVER_ACCOUNT", "MAIL_AUTH_PASSWD", "c2VjcmV0");
    EXPECT_STREQ(ReadMailPassword(ini).c_str(), "c2VjcmV0");
    EXPECT_TRUE(ProtectMailPassword(ini));
    // The leading '*' is no base64 character, so a protected entry cannot be confused with a clear
    // base64 one.
    EXPECT_EQ(raw()[0], '*');
    EXPECT_EQ(raw().find("c2VjcmV0"), std::string::npos) << raw();
    EXPECT_STREQ(ReadMailPassword(ini).c_str(), "c2VjcmV0");
    EXPECT_FALSE(ProtectMailPassword(ini)); // once is enough

    // Writing protects the text at once; no separate ProtectMailPassword call is needed.
    ASSERT_TRUE(WriteMailPassword(ini, "b3RoZXI="));
    EXPECT_STREQ(ReadMailPassword(ini).c_str(), "b3RoZXI=");
    EXPECT_EQ(raw().find("b3RoZXI="), std::string::npos) << raw();
}
