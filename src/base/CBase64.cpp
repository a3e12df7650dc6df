/*
 * Converts between bytes and Base64 text and leaves the result in m_output. Both directions first
 * reserve enough room for the whole result, then write through a raw pointer without further
 * bounds checks, and set the length last. The input must not lie in m_output, because reserve can
 * free that block before it is read.
 */
#include "CBase64.h"

#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
    int8_t value[256];
    DecodeTable() {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
};

} // namespace

bool CBase64::encode(const uint8_t* data, int32_t length) {
    if (!data || length < 1)
        return false;
    // Computed in 64 bits, because the text is a third longer than the input and can pass
    // INT32_MAX. 4 bytes give 4 * ((4 + 2) / 3) = 8 characters.
    const int64_t outLength = 4 * ((static_cast<int64_t>(length) + 2) / 3);
    if (outLength > INT32_MAX || !m_output.reserve(static_cast<int32_t>(outLength), false))
        return false;
    uint8_t* out = m_output.data();
    int32_t i = 0;
    for (; i + 2 < length; i += 3) {
        const uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
        *out++ = kAlphabet[v >> 18 & 63];
        *out++ = kAlphabet[v >> 12 & 63];
        *out++ = kAlphabet[v >> 6 & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One or two bytes are left over. The single byte 'M' (77) gives the indexes 19 and 16, and so
    // "TQ==".
    if (i < length) {
        const bool two = i + 1 < length;
        const uint32_t v = data[i] << 16 | (two ? data[i + 1] << 8 : 0);
        *out++ = kAlphabet[v >> 18 & 63];
        *out++ = kAlphabet[v >> 12 & 63];
        *out++ = two ? kAlphabet[v >> 6 & 63] : '=';
        *out++ = '=';
    }
    m_output.setLength(static_cast<int32_t>(outLength));
    return true;
}

bool CBase64::decode(const uint8_t* data, int32_t length) {
    if (!data || length < 1)
        return false;
    static const DecodeTable table;
    if (!m_output.reserve(length / 4 * 3 + 3, false))
        return false;
    uint8_t* out = m_output.data();
    uint32_t bits = 0;
    int values = 0;
    for (int32_t i = 0; i < length && data[i] != '='; ++i) {
        const int8_t v = table.value[data[i]];
        if (v < 0)
            continue;
        bits = bits << 6 | static_cast<uint32_t>(v);
        if (++values % 4 == 0) {
            *out++ = static_cast<uint8_t>(bits >> 16);
            *out++ = static_cast<uint8_t>(bits >> 8);
            *out++ = static_cast<uint8_t>(bits);
            bits = 0;
        }
    }
    // Two leftover characters carry 12 bits, one byte and 4 fill bits: "TQ" is 19 << 6 | 16 =
    // 1232, and 1232 >> 4 = 77. Three carry two bytes. A single one holds only 6 bits and is
    // dropped.
    const int rest = values % 4;
    if (rest == 2) {
        *out++ = static_cast<uint8_t>(bits >> 4);
    } else if (rest == 3) {
        *out++ = static_cast<uint8_t>(bits >> 10);
        *out++ = static_cast<uint8_t>(bits >> 2);
    }
    m_output.setLength(static_cast<int32_t>(out - m_output.data()));
    return true;
}
