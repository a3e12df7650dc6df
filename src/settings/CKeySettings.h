#pragma once

#include <cstdint>

#include "base/CStr.h"

// The secrets of the password protection, kept outside the settings file: the
// 24-byte triple DES cipher key, the byte that replaces its first byte for
// password codecs, and the 8-character pad.
//
// An installation sets its own values in the key file "ombrel.key" in the
// program folder, a text file of lines name=value (blanks around name and
// value are ignored, lines that are empty or start with '#' too):
//   cipher_key=<48 hex digits, first byte first; its three 8-byte keys differ>
//   password_key_byte=<2 hex digits>
//   pad=<8 printable ASCII characters, no blanks>
// A name that is missing keeps its default. A file that exists but cannot be
// read, or holds an unknown or repeated name or a malformed value, makes the
// settings unusable: the password protection then refuses to work rather
// than fall back to the well-known defaults, so stored passwords are never
// rewritten under the wrong key.
class CKeySettings {
  public:
    static constexpr int kCipherKeyBytes = 24;
    static constexpr int kPadChars = 8;
    static constexpr uint8_t kDefaultPasswordKeyByte = 0x6B;
    static constexpr const char* kFileName = "ombrel.key";

    CKeySettings(); // the defaults

    // Missing file: the defaults, true. Otherwise the file's values over the
    // defaults; false, with the settings unusable and the reason in error
    // (never a secret), when the file is unreadable or malformed.
    bool load(const char* path, CStr* error = nullptr);
    // After a load: a warning for the operator when other users may read or
    // change the key file (it is still used); empty otherwise.
    const CStr& warning() const { return m_warning; }

    bool usable() const { return m_usable; }
    const uint8_t* cipherKey() const { return m_cipherKey; }
    uint8_t passwordKeyByte() const { return m_passwordKeyByte; }
    // 8 characters, not terminated.
    const char* pad() const { return m_pad; }

    // The settings in force for the whole process; set once at start-up.
    static CKeySettings current();
    static void setCurrent(const CKeySettings& settings);
    // Loads the key file of folder (the program folder) and makes the result
    // current, unusable or not; the result, error and warning as for load.
    static bool loadCurrent(const char* folder, CStr* error = nullptr, CStr* warning = nullptr);
    // What the operator is told of the key file of folder: "Key file <path>: <what>".
    static CStr Notice(const char* folder, const char* what);

  private:
    void checkAccess(int fd);
    bool takeLine(char* line, unsigned& seen, CStr& error);
    bool takeValue(const char* name, const char* value, unsigned& seen, CStr& error);

    uint8_t m_cipherKey[kCipherKeyBytes];
    uint8_t m_passwordKeyByte;
    char m_pad[kPadChars];
    bool m_usable = true;
    CStr m_warning;
};
