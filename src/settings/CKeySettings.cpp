#include "CKeySettings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "IniLine.h"

namespace {

const uint8_t kDefaultCipherKey[CKeySettings::kCipherKeyBytes] = {
    0xa1, 0xc7, 0xe0, 0xb8, 0xd2, 0xf6, 0xa9, 0xc3, 0xe5, 0xb7, 0xd1, 0xf0,
    0xa8, 0xc6, 0xe2, 0xb4, 0xd9, 0xf3, 0xa7, 0xc1, 0xe6, 0xb0, 0xd8, 0xf2};
const char kDefaultPad[CKeySettings::kPadChars + 1] = "53842047";

enum : unsigned { kSeenCipherKey = 1, kSeenKeyByte = 2, kSeenPad = 4 };

// Exactly 2 * count hex digits.
bool parseHex(const char* text, uint8_t* out, int count) {
    if (strlen(text) != static_cast<size_t>(2 * count))
        return false;
    for (int i = 0; i < count; ++i) {
        const int high = HexDigitValue(text[2 * i]), low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // For "6b" the digits 6 and 11 join to 0x6b. Bytes ahead of a bad digit are already
        // written when the parse fails, so the caller must discard them.
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// Keying option 1 needs three different keys; equal ones (parity bits aside)
// would leave single DES.
bool distinctKeys(const uint8_t* key) {
    bool same12 = true, same23 = true, same13 = true;
    for (int i = 0; i < 8; ++i) {
        // Masking with 0xFE drops the parity bit, so 0x10 and 0x11 count as equal. Two keys are
        // the same only when all eight bytes match.
        same12 = same12 && (key[i] & 0xFE) == (key[8 + i] & 0xFE);
        same23 = same23 && (key[8 + i] & 0xFE) == (key[16 + i] & 0xFE);
        same13 = same13 && (key[i] & 0xFE) == (key[16 + i] & 0xFE);
    }
    return !same12 && !same23 && !same13;
}

// Bytes outside ASCII fail as well: as signed char they fall below the blank, as unsigned they
// exceed '~'.
bool parsePad(const char* text, char* out) {
    if (strlen(text) != CKeySettings::kPadChars)
        return false;
    for (int i = 0; i < CKeySettings::kPadChars; ++i)
        if (text[i] <= ' ' || text[i] > '~')
            return false;
    memcpy(out, text, CKeySettings::kPadChars);
    return true;
}

std::mutex g_currentLock;
CKeySettings g_current; // guarded by g_currentLock

} // namespace

CKeySettings::CKeySettings() : m_passwordKeyByte(kDefaultPasswordKeyByte) {
    memcpy(m_cipherKey, kDefaultCipherKey, sizeof m_cipherKey);
    memcpy(m_pad, kDefaultPad, sizeof m_pad);
}

bool CKeySettings::load(const char* path, CStr* error) {
    *this = CKeySettings();
    if (error)
        *error = "";
    FILE* file = fopen(path ? path : "", "r");
    // Only a file that does not exist leaves the defaults usable. A null or empty path counts as
    // missing too.
    if (!file && errno == ENOENT)
        return true;
    CStr reason = file ? "" : "cannot be read";
    if (file)
        checkAccess(fileno(file));
    std::string line;
    unsigned seen = 0;
    // The number includes blank and comment lines. The inner copy of reason is needed because
    // format writes into the string it would be reading.
    for (int number = 1; file && reason.isEmpty() && ReadIniLine(file, line); ++number)
        if (!takeLine(line.data(), seen, reason))
            reason.format("line %d: %s", number, CStr(reason).c_str());
    // The loop also ends on a read error; without this test a half-read file would pass as
    // complete.
    if (file && reason.isEmpty() && !feof(file))
        reason = "read error";
    if (file)
        fclose(file);
    m_usable = reason.isEmpty();
    if (error)
        *error = reason;
    return m_usable;
}

bool CKeySettings::takeLine(char* line, unsigned& seen, CStr& error) {
    const CStr text = TrimmedText(line);
    if (text.isEmpty() || text.c_str()[0] == '#')
        return true;
    // The first '=' divides, so a value may hold more of them: "pad=ab=cd123" gives the pad
    // "ab=cd123".
    const char* equals = strchr(text.c_str(), '=');
    if (!equals) {
        error = "no name=value";
        return false;
    }
    *text.at(static_cast<int>(equals - text.c_str())) = '\0';
    return takeValue(TrimmedText(text.c_str()).c_str(), TrimmedText(equals + 1).c_str(), seen,
                     error);
}

bool CKeySettings::takeValue(const char* name, const char* value, unsigned& seen, CStr& error) {
    unsigned flag = 0;
    bool ok = false;
    if (!strcmp(name, "cipher_key")) {
        flag = kSeenCipherKey;
        ok = parseHex(value, m_cipherKey, kCipherKeyBytes) && distinctKeys(m_cipherKey);
    } else if (!strcmp(name, "password_key_byte")) {
        flag = kSeenKeyByte;
        ok = parseHex(value, &m_passwordKeyByte, 1);
    } else if (!strcmp(name, "pad")) {
        flag = kSeenPad;
        ok = parsePad(value, m_pad);
    }
    // A repeated name is reported as such even when its second value is malformed. The messages
    // quote the name, not the value.
    if (!flag)
        error.format("unknown name %s", name);
    else if (seen & flag)
        error.format("%s given twice", name);
    else if (!ok)
        error.format("malformed value of %s", name);
    seen |= flag;
    return error.isEmpty();
}

// The keys protect the stored passwords only as long as nobody else can
// read them.
void CKeySettings::checkAccess(int fd) {
    struct stat info;
    // Asking the open descriptor ties the mode to the file being read. Mode 0644 warns, 0600 does
    // not.
    if (fstat(fd, &info) == 0 && (info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)))
        m_warning.format("other users can read or change it (mode %04o): make it owner-only "
                         "(chmod 600)",
                         static_cast<unsigned>(info.st_mode & 07777));
}

CStr CKeySettings::Notice(const char* folder, const char* what) {
    CStr text;
    text.format("Key file %s/%s: %s", folder, kFileName, what);
    return text;
}

CKeySettings CKeySettings::current() {
    std::lock_guard<std::mutex> hold(g_currentLock);
    return g_current;
}

void CKeySettings::setCurrent(const CKeySettings& settings) {
    std::lock_guard<std::mutex> hold(g_currentLock);
    g_current = settings;
}

bool CKeySettings::loadCurrent(const char* folder, CStr* error, CStr* warning) {
    CStr path;
    path.format("%s/%s", folder ? folder : ".", kFileName);
    CKeySettings settings;
    const bool ok = settings.load(path.c_str(), error);
    if (warning)
        *warning = settings.warning();
    // The load ran on a local object without the lock, so other threads see either the old
    // settings or the finished new ones.
    setCurrent(settings);
    return ok;
}
