/*
 * Holds one section's entries twice: a list that owns them and keeps file order, and an index that
 * finds them by key. Adding and removing must change both together, while writing follows the list
 * alone, header first. Setting a known key alters its entry in place, so its position in the file
 * stays.
 */
#include "CIniSection.h"

#include "IniLine.h"

CIniSection::CIniSection(const char* name, const char* comment)
    : m_name(name), m_comment(comment) {}

CIniEntry* CIniSection::find(const char* key) {
    return static_cast<CIniEntry*>(m_index.find(key));
}

bool CIniSection::add(const char* key, const char* value, const char* comment) {
    auto* entry = new CIniEntry(key, value, comment);
    // The index goes first because it refuses a duplicate key; the list then never sees the
    // rejected entry.
    if (!m_index.insert(key, entry, false)) {
        delete entry;
        return false;
    }
    m_entries.append(entry);
    return true;
}

void CIniSection::set(const char* key, const char* value, const char* comment) {
    CIniEntry* entry = find(key);
    if (entry)
        entry->set(value, comment);
    else
        add(key, value, comment);
}

bool CIniSection::remove(const char* key) {
    CIniEntry* entry = find(key);
    if (!entry)
        return false;
    // The list owns the entry, so the index gives up its pointer before the list lets go.
    m_index.remove(key);
    return m_entries.remove(entry, true);
}

CIniEntry* CIniSection::entryAt(int index) {
    return static_cast<CIniEntry*>(m_entries.at(index));
}

int CIniSection::entryCount() {
    return m_entries.count();
}

bool CIniSection::writeTo(CByteBuffer& out) {
    if (m_name.isEmpty())
        return true;
    if (!writeHeader(out))
        return false;
    const int n = m_entries.count();
    for (int i = 0; i < n; ++i)
        if (!static_cast<CIniEntry*>(m_entries.at(i))->writeTo(out))
            return false;
    return true;
}

bool CIniSection::writeHeader(CByteBuffer& out) const {
    CStr header;
    if (m_comment.isEmpty())
        header.format("\n[%s]\n", m_name.c_str());
    else
        header.format("\n[%s]\t\t\t#%s\n", m_name.c_str(), m_comment.c_str());
    return AppendIniText(out, header);
}
