#pragma once

#include <vector>

#include "base/CStr.h"

class CIniFile;

// The users of the web page, [WEB_USERS] NAME=<hash>. A password is kept
// only as "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>"
// (PBKDF2-HMAC-SHA256, 16 random salt bytes), never in clear.

// Iterations of a new hash; a stored hash keeps its own count.
constexpr int kWebPasswordIterations = 210000;
// Shortest and longest password accepted for a new hash, in bytes.
constexpr int kWebPasswordMinLength = 8;
constexpr int kWebPasswordMaxLength = 1024;

// 1 to 32 characters of A-Z, a-z, 0-9, '.', '_' and '-'.
bool ValidWebUserName(const char* name);

// A new salted hash of the password; false (reason for the operator) when
// the password is too short or too long or the random source fails.
bool HashWebPassword(const char* password, CStr& stored, CStr& refusal);

// True when the password gives the stored hash; compared in constant time.
// A hash that cannot be read matches nothing.
bool VerifyWebPassword(const char* password, const char* stored);

// Stores the user with a new hash of the password, replacing one of that
// name; false with the reason when the name or the password is refused.
// The store is not saved here.
bool SetWebUser(CIniFile& store, const char* name, const char* password, CStr& refusal);

// The stored hash of the user; false when there is no such user.
bool ReadWebUserHash(CIniFile& store, const char* name, CStr& stored);

// Every stored user's name, in file order.
std::vector<CStr> WebUserNames(CIniFile& store);
