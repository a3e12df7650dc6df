/*
 * Keeps the web page's users as salted password hashes in the settings store and checks passwords
 * against them. SetWebUser checks the name, lets HashWebPassword build the text
 * "scheme$iterations$salt$hash" and stores it under that name. To check a password, the text that
 * ReadWebUserHash fetches goes to VerifyWebPassword, which derives the hash again with the salt
 * and count found in the text and compares the two.
 */
#include "WebUsers.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CIniFile.h"
#include "SettingsSchema.h"
#include "base/CBase64.h"
#include "base/Log.h"

namespace {

// Written at the front of each stored text and compared exactly on reading, so a changed name
// makes the existing entries fail.
constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
// Both the length derived and the length SplitStored demands; another value would refuse the
// hashes already stored.
constexpr int kHashBytes = 32;
// A stored count beyond this is taken as damage, not as a slow login.
constexpr long kMostIterations = 10000000;
constexpr size_t kMaxNameLength = 32;

// The same password, salt and count give the same hash, which is why making and checking an entry
// both go through here.
bool Derive(const char* password, const uint8_t* salt, int saltLength, int iterations,
            uint8_t (&hash)[kHashBytes]) {
    if (PKCS5_PBKDF2_HMAC(password, static_cast<int>(strlen(password)), salt, saltLength,
                          iterations, EVP_sha256(), kHashBytes, hash) == 1)
        return true;
    CStr line;
    line.format("Web password hash cannot be made: %s", ERR_error_string(ERR_get_error(), nullptr));
    WriteLog(line.c_str());
    return false;
}

// The base64 alphabet has no '$', so an encoded part cannot be mistaken for a separator. The
// std::string supplies the terminating zero that CStr's text needs.
CStr Encode(const uint8_t* bytes, int length) {
    CBase64 codec;
    if (!codec.encode(bytes, length))
        return CStr();
    const CByteBuffer& out = codec.output();
    return CStr(
        std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()))
            .c_str());
}

// The bytes go into a std::string with their length, since a salt or hash may contain zero bytes.
bool Decode(const std::string& text, std::string& bytes) {
    CBase64 codec;
    if (text.empty() || !codec.decode(reinterpret_cast<const uint8_t*>(text.data()),
                                      static_cast<int32_t>(text.size())))
        return false;
    const CByteBuffer& out = codec.output();
    bytes.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()));
    return true;
}

// The parts of "scheme$iterations$salt$hash"; false for any other shape.
bool SplitStored(const char* stored, long& iterations, std::string& salt, std::string& hash) {
    const std::string text(stored ? stored : "");
    // A missing '$' carries npos on to the later positions, so testing third alone covers all
    // three.
    const size_t first = text.find('$');
    const size_t second = first == std::string::npos ? first : text.find('$', first + 1);
    const size_t third = second == std::string::npos ? second : text.find('$', second + 1);
    if (third == std::string::npos || text.compare(0, first, kScheme) != 0 ||
        first != strlen(kScheme))
        return false;
    // In "pbkdf2-sha256$1000$..." first is 13 and second is 18, so the count is the 4 characters
    // from position 14.
    const std::string count = text.substr(first + 1, second - first - 1);
    char* end = nullptr;
    iterations = strtol(count.c_str(), &end, 10);
    // A count too big for long comes back as LONG_MAX and fails the upper limit. What passes also
    // fits the int that VerifyWebPassword casts it to.
    if (count.empty() || *end != '\0' || iterations < 1 || iterations > kMostIterations)
        return false;
    // The exact hash size matters beyond the format: VerifyWebPassword compares kHashBytes bytes
    // without looking at the length again.
    return Decode(text.substr(second + 1, third - second - 1), salt) &&
           Decode(text.substr(third + 1), hash) && hash.size() == kHashBytes;
}

} // namespace

bool ValidWebUserName(const char* name) {
    if (!name || !*name || strlen(name) > kMaxNameLength)
        return false;
    // The name becomes a key in the settings file, so characters with a meaning there, such as
    // '=', '#' and '[', must stay out. Explicit ranges keep the test independent of the locale.
    for (const char* c = name; *c; ++c) {
        const bool plain = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                           (*c >= '0' && *c <= '9') || *c == '.' || *c == '_' || *c == '-';
        if (!plain)
            return false;
    }
    return true;
}

bool HashWebPassword(const char* password, CStr& stored, CStr& refusal) {
    const size_t length = password ? strlen(password) : 0;
    if (length < kWebPasswordMinLength || length > kWebPasswordMaxLength) {
        refusal.format("a web password has %d to %d characters", kWebPasswordMinLength,
                       kWebPasswordMaxLength);
        return false;
    }
    uint8_t salt[kSaltBytes];
    uint8_t hash[kHashBytes];
    // A new salt for each call gives two users with the same password different stored texts.
    if (RAND_bytes(salt, kSaltBytes) != 1) {
        refusal.format("no random salt: %s", ERR_error_string(ERR_get_error(), nullptr));
        return false;
    }
    if (!Derive(password, salt, kSaltBytes, kWebPasswordIterations, hash)) {
        refusal = "the password hash cannot be made";
        return false;
    }
    // The count is stored with the hash, so entries made earlier still verify after
    // kWebPasswordIterations changes.
    stored.format("%s$%d$%s$%s", kScheme, kWebPasswordIterations, Encode(salt, kSaltBytes).c_str(),
                  Encode(hash, kHashBytes).c_str());
    OPENSSL_cleanse(hash, sizeof hash);
    return true;
}

bool VerifyWebPassword(const char* password, const char* stored) {
    long iterations = 0;
    std::string salt, expected;
    // A malformed entry gives the same false as a wrong password; the caller cannot tell them
    // apart.
    if (!password || !SplitStored(stored, iterations, salt, expected))
        return false;
    uint8_t hash[kHashBytes];
    if (!Derive(password, reinterpret_cast<const uint8_t*>(salt.data()),
                static_cast<int>(salt.size()), static_cast<int>(iterations), hash))
        return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ, while memcmp may stop at the
    // first difference and so show how much matched.
    const bool same = CRYPTO_memcmp(hash, expected.data(), kHashBytes) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return same;
}

// The cheap name check comes before the slow derivation, and nothing is stored until both succeed.
// Every false return has set refusal.
bool SetWebUser(CIniFile& store, const char* name, const char* password, CStr& refusal) {
    if (!ValidWebUserName(name)) {
        refusal = "a web user's name has 1 to 32 letters, digits, '.', '_' or '-'";
        return false;
    }
    CStr stored;
    if (!HashWebPassword(password, stored, refusal))
        return false;
    if (store.setString(SECTION_WEB_USERS, name, stored.c_str()))
        return true;
    refusal = "the settings store refused the entry";
    return false;
}

// An entry with an empty value counts as no user.
bool ReadWebUserHash(CIniFile& store, const char* name, CStr& stored) {
    return ValidWebUserName(name) && store.getString(SECTION_WEB_USERS, name, "", stored) &&
           !stored.isEmpty();
}

// Names are passed on as the store lists them, without the ValidWebUserName check that
// ReadWebUserHash makes.
std::vector<CStr> WebUserNames(CIniFile& store) {
    return store.keys(SECTION_WEB_USERS);
}
