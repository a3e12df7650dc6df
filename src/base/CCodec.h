/*
 * Keeps a codec's result in a buffer of its own, so the input stays readable during the transform
 * and is replaced only afterwards, when the caller asks for it.
 */
#pragma once

#include "CByteBuffer.h"

// Whole-buffer transform; a derived codec writes its result into output().
class CCodec {
  public:
    virtual ~CCodec() = default;
    virtual bool encode(const uint8_t* data, int32_t length);
    virtual bool decode(const uint8_t* data, int32_t length);

    bool encodeBuffer(CByteBuffer& buffer, bool replace);
    bool decodeBuffer(CByteBuffer& buffer, bool replace);

    const CByteBuffer& output() const { return m_output; }

  protected:
    CByteBuffer m_output;

  private:
    bool replaceWithOutput(CByteBuffer& buffer, bool ok, bool replace);
};
