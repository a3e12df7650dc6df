#pragma once

#include "CKeySettings.h"
#include "base/CCodec.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// Three-key triple DES (E_K3(D_K2(E_K1(P)))) over each whole 8-byte block on
// its own, without chaining; the n mod 8 bytes left over are XORed with the
// key's first byte. The output always has exactly as many bytes as the input.
class CTripleDesCodec : public CCodec {
  public:
    static constexpr int kKeyBytes = CKeySettings::kCipherKeyBytes;

    // The cipher key of keys with its first byte replaced by keyByte.
    explicit CTripleDesCodec(uint8_t keyByte, const CKeySettings& keys = CKeySettings::current());
    // K1, K2, K3 in order.
    explicit CTripleDesCodec(const uint8_t (&key)[kKeyBytes]);
    ~CTripleDesCodec() override;
    CTripleDesCodec(const CTripleDesCodec&) = delete;
    CTripleDesCodec& operator=(const CTripleDesCodec&) = delete;

    // False only for null data with a length, a negative length or when the
    // cipher cannot be set up.
    bool encode(const uint8_t* data, int32_t length) override;
    bool decode(const uint8_t* data, int32_t length) override;

  private:
    enum class Direction { None, Encrypt, Decrypt };

    bool transform(const uint8_t* data, int32_t length, Direction direction);
    bool prepare(Direction direction);

    uint8_t m_key[kKeyBytes];
    EVP_CIPHER_CTX* m_context = nullptr;
    Direction m_prepared = Direction::None;
};
