/*
 * Runs a codec over a whole buffer and, on request, puts the result back into it; the base encode
 * and decode refuse, so a codec may support one direction only.
 */
#include "CCodec.h"

bool CCodec::encode(const uint8_t*, int32_t) {
    return false;
}

bool CCodec::decode(const uint8_t*, int32_t) {
    return false;
}

bool CCodec::encodeBuffer(CByteBuffer& buffer, bool replace) {
    return replaceWithOutput(buffer, encode(buffer.data(), buffer.length()), replace);
}

bool CCodec::decodeBuffer(CByteBuffer& buffer, bool replace) {
    return replaceWithOutput(buffer, decode(buffer.data(), buffer.length()), replace);
}

bool CCodec::replaceWithOutput(CByteBuffer& buffer, bool ok, bool replace) {
    if (!ok || !replace)
        return ok;
    // If the copy fails, buffer stays empty and its former bytes are gone.
    buffer.clear();
    return buffer.assign(m_output);
}
