/*
 * Holds one settings line in its parts and renders it back as text, setting the comment off with
 * three tabs and a #.
 */
#include "CIniEntry.h"

#include "IniLine.h"

void CIniEntry::set(const char* value, const char* comment) {
    m_value = value;
    m_comment = comment;
}

// False means that the append failed; an entry without a key counts as written.
bool CIniEntry::writeTo(CByteBuffer& out) const {
    if (m_key.isEmpty())
        return true;
    CStr line;
    if (m_comment.isEmpty())
        line.format("%s=%s\n", m_key.c_str(), m_value.c_str());
    else
        line.format("%s=%s\t\t\t#%s\n", m_key.c_str(), m_value.c_str(), m_comment.c_str());
    return AppendIniText(out, line);
}
