/*
 * Turns a password into printable protected text and back. Encoding XORs the text with a repeating
 * pad, enciphers it and writes it as base64; decoding undoes the same steps in reverse order. Both
 * directions need the same key settings and refuse empty text or unusable keys, and the output
 * string is assigned only after the cipher and base64 steps succeed.
 */
#include "PasswordProtection.h"

#include <openssl/crypto.h>

#include <cstring>

#include "CTripleDesCodec.h"
#include "base/CBase64.h"

namespace {

void mixWithPad(CByteBuffer& block, const char* pad) {
    // The pad starts again after kPadChars bytes. Applying it twice restores the bytes, so both
    // directions call this.
    for (int32_t i = 0; i < block.length(); ++i)
        block.data()[i] ^= static_cast<uint8_t>(pad[i % CKeySettings::kPadChars]);
}

// The plain text may sit in these buffers: wipe before they are freed.
void wipe(CByteBuffer& buffer) {
    if (buffer.data())
        OPENSSL_cleanse(buffer.data(), static_cast<size_t>(buffer.capacity()));
}

CStr textOf(const CByteBuffer& bytes) {
    CStr text;
    if (text.reserve(bytes.length() + 1, false) && bytes.length() > 0)
        memcpy(text.data(), bytes.data(), static_cast<size_t>(bytes.length()));
    return text;
}

} // namespace

bool encodePassword(const CStr& plain, CStr& stored, const CKeySettings& keys) {
    if (plain.isEmpty() || !keys.usable())
        return false;
    const int32_t length = plain.length();
    // Rounded up to whole cipher blocks: 8 characters take 8 bytes, 9 take 16. The codec then has
    // no leftover bytes that would merely be XORed.
    const int32_t blockBytes = (length + 7) / 8 * 8;
    CByteBuffer block;
    if (!block.reserve(blockBytes, false))
        return false;
    memcpy(block.data(), plain.c_str(), static_cast<size_t>(length));
    block.setLength(blockBytes);
    mixWithPad(block, keys.pad());
    CTripleDesCodec cipher(keys.passwordKeyByte(), keys);
    const bool enciphered = cipher.encode(block.data(), blockBytes);
    // Wiped before the result is looked at, so the failure path leaves no password text behind
    // either.
    wipe(block);
    CBase64 base64;
    if (!enciphered || !base64.encode(cipher.output().data(), blockBytes))
        return false;
    stored = textOf(base64.output());
    return true;
}

bool decodePassword(const CStr& stored, CStr& plain, const CKeySettings& keys) {
    if (stored.isEmpty() || !keys.usable())
        return false;
    CBase64 base64;
    CTripleDesCodec cipher(keys.passwordKeyByte(), keys);
    CByteBuffer block;
    if (!base64.decode(reinterpret_cast<const uint8_t*>(stored.c_str()), stored.length()) ||
        !cipher.decode(base64.output().data(), base64.output().length()) ||
        !block.assign(cipher.output()))
        return false;
    // The pad was applied before enciphering, so it can come off only after deciphering.
    mixWithPad(block, keys.pad());
    plain = textOf(block);
    wipe(block);
    return true;
}
