/*
 * Keeps the mail password in the store as a mark followed by its protected form, and tells the two
 * stored forms apart by the first character alone.
 */
#include "MailPassword.h"

#include "PasswordProtection.h"
#include "SettingsSchema.h"

CStr ReadMailPassword(CIniFile& store) {
    const CStr stored = ReadText(store, Schema::MAIL_AUTH_PASSWD);
    if (stored.isEmpty() || stored.c_str()[0] != kProtectedMailPasswordMark)
        return stored;
    CStr base64;
    // The mark is no part of the protected text, so decoding starts one character later.
    if (!decodePassword(CStr(stored.c_str() + 1), base64))
        return CStr();
    return base64;
}

bool WriteMailPassword(CIniFile& store, const CStr& base64) {
    CStr stored;
    if (!encodePassword(base64, stored))
        return false;
    CStr marked;
    marked.format("%c%s", kProtectedMailPasswordMark, stored.c_str());
    return WriteText(store, Schema::MAIL_AUTH_PASSWD, marked.c_str());
}

bool ProtectMailPassword(CIniFile& store) {
    const CStr stored = ReadText(store, Schema::MAIL_AUTH_PASSWD);
    // The mark check makes repeated calls harmless: a password already protected is not protected
    // a second time.
    if (stored.isEmpty() || stored.c_str()[0] == kProtectedMailPasswordMark)
        return false;
    return WriteMailPassword(store, stored);
}
