/*
 * Runs whole 8-byte blocks through OpenSSL and XORs the remaining bytes with the first key byte,
 * for both directions in one function. The cipher context is created at the first block and kept
 * for later calls; it is set up again only when the direction changes. The result stays in the
 * inherited output buffer until the next call.
 */
#include "CTripleDesCodec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

CTripleDesCodec::CTripleDesCodec(uint8_t keyByte, const CKeySettings& keys) {
    memcpy(m_key, keys.cipherKey(), kKeyBytes);
    // This byte is part of K1 and also the mask for the leftover bytes, so it affects input of
    // every length but 0.
    m_key[0] = keyByte;
}

CTripleDesCodec::CTripleDesCodec(const uint8_t (&key)[kKeyBytes]) {
    memcpy(m_key, key, kKeyBytes);
}

CTripleDesCodec::~CTripleDesCodec() {
    EVP_CIPHER_CTX_free(m_context);
    // OPENSSL_cleanse is used because a plain memset before the end of the object's life may be
    // optimized away.
    OPENSSL_cleanse(m_key, sizeof m_key);
    if (m_output.data())
        OPENSSL_cleanse(m_output.data(), static_cast<size_t>(m_output.capacity()));
}

bool CTripleDesCodec::encode(const uint8_t* data, int32_t length) {
    return transform(data, length, Direction::Encrypt);
}

bool CTripleDesCodec::decode(const uint8_t* data, int32_t length) {
    return transform(data, length, Direction::Decrypt);
}

// DES-EDE3 in ECB mode is the keying-option-1 triple DES; OpenSSL 3's default
// provider offers it (only single DES moved to the legacy provider).
bool CTripleDesCodec::prepare(Direction direction) {
    // The context can be reused as it stands: ECB without padding carries nothing over from one
    // run of whole blocks to the next.
    if (m_prepared == direction)
        return true;
    if (!m_context && !(m_context = EVP_CIPHER_CTX_new()))
        return false;
    // Cleared first, so that a failed setup is not taken for a ready context by the next call.
    m_prepared = Direction::None;
    if (!EVP_CipherInit_ex(m_context, EVP_des_ede3_ecb(), nullptr, m_key, nullptr,
                           direction == Direction::Encrypt ? 1 : 0) ||
        !EVP_CIPHER_CTX_set_padding(m_context, 0))
        return false;
    m_prepared = direction;
    return true;
}

bool CTripleDesCodec::transform(const uint8_t* data, int32_t length, Direction direction) {
    if (length < 0 || (!data && length > 0) || !m_output.reserve(length, false))
        return false;
    // For 21 bytes whole is 16: two blocks are enciphered and the last 5 bytes go to the loop
    // below. Under 8 bytes no cipher is needed at all.
    const int32_t whole = length / 8 * 8;
    if (whole > 0) {
        int written = 0;
        if (!prepare(direction) ||
            !EVP_CipherUpdate(m_context, m_output.data(), &written, data, whole) ||
            written != whole)
            return false;
    }
    // XOR undoes itself, so the same loop serves encoding and decoding.
    for (int32_t i = whole; i < length; ++i)
        m_output.data()[i] = data[i] ^ m_key[0];
    m_output.setLength(length);
    return true;
}
