// Decodes arbitrary bytes as base64: the output length follows from the
// number of alphabet characters before the first '=', and encoding the
// output decodes back to the same bytes.
#include <cstdlib>
#include <cstring>

#include "base/CBase64.h"

namespace {

bool inAlphabet(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Characters outside the alphabet are passed over without being counted, and counting ends at the
// first '='.
int alphabetValuesBeforeFill(const uint8_t* data, size_t size) {
    int values = 0;
    for (size_t i = 0; i < size && data[i] != '='; ++i)
        values += inAlphabet(data[i]);
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBase64 codec;
    const auto length = static_cast<int32_t>(size);
    // Only empty input may be refused; a refusal of any other size aborts.
    if (!codec.decode(data, length)) {
        if (size != 0)
            abort();
        return 0;
    }
    const int values = alphabetValuesBeforeFill(data, size);
    const int rest = values % 4;
    // Four values carry three bytes. Six values give 3 * 1 + 1 = 4 bytes; a single value left over
    // has only 6 bits and gives none.
    const int expected = 3 * (values / 4) + (rest >= 2 ? rest - 1 : 0);
    const CByteBuffer& decoded = codec.output();
    if (decoded.length() != expected)
        abort();
    if (expected == 0)
        return 0;
    CByteBuffer copy;
    copy.assign(decoded);
    CBase64 again;
    // Encoded text is padded to whole groups of four: 4 bytes must give 4 * ((4 + 2) / 3) = 8
    // characters.
    if (!again.encode(copy.data(), copy.length()) ||
        again.output().length() != 4 * ((copy.length() + 2) / 3))
        abort();
    // Copied out first, because decoding with the same codec replaces the output it would be
    // reading from.
    CByteBuffer text;
    text.assign(again.output());
    if (!again.decode(text.data(), text.length()) || again.output().length() != copy.length() ||
        memcmp(again.output().data(), copy.data(), static_cast<size_t>(copy.length())) != 0)
        abort();
    return 0;
}
