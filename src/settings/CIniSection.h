#pragma once

#include "CIniEntry.h"
#include "base/CLockedList.h"
#include "base/CStrTable.h"

// One [name] section: its entries in file order and an index by key.
class CIniSection : public CObject {
  public:
    CIniSection(const char* name, const char* comment);

    const CStr& name() const { return m_name; }
    void rename(const char* name) { m_name = name; }
    const CStr& comment() const { return m_comment; }

    CIniEntry* find(const char* key);
    // False, and nothing stored, when an entry with that key exists.
    bool add(const char* key, const char* value, const char* comment);
    // Replaces value and comment of an existing entry, or adds one.
    void set(const char* key, const char* value, const char* comment);
    // False when no entry has that key.
    bool remove(const char* key);
    int entryCount();
    CIniEntry* entryAt(int index);

    // Appends the header and every entry; a section without name writes nothing.
    bool writeTo(CByteBuffer& out);

  private:
    bool writeHeader(CByteBuffer& out) const;

    CStrTable m_index; // not owning: the entries belong to m_entries
    CLockedList m_entries{true};
    CStr m_name;
    CStr m_comment;
};
