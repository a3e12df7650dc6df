#pragma once

#include "base/CByteBuffer.h"
#include "base/CObject.h"
#include "base/CStr.h"

// One key=value line of the settings file with its trailing comment.
class CIniEntry : public CObject {
  public:
    CIniEntry(const char* key, const char* value, const char* comment)
        : m_key(key), m_value(value), m_comment(comment) {}

    const CStr& key() const { return m_key; }
    const CStr& value() const { return m_value; }
    const CStr& comment() const { return m_comment; }
    void set(const char* value, const char* comment);

    // Appends the written form; an entry without key writes nothing.
    bool writeTo(CByteBuffer& out) const;

  private:
    CStr m_key;
    CStr m_value;
    CStr m_comment;
};
