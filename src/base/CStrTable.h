#pragma once

#include <cstdint>

#include "CLockedList.h"
#include "CStr.h"

// Maps a text key (compared byte for byte) to an object pointer. Bucket lists
// are created on first use without a table-wide lock: a table filled from
// several threads at once needs a lock held by its owner.
class CStrTable {
  public:
    explicit CStrTable(int bucketCount = 20);
    CStrTable(const CStrTable&) = delete;
    CStrTable& operator=(const CStrTable&) = delete;
    virtual ~CStrTable();

    virtual uint32_t hash(const char* key) const;

    bool insert(const char* key, CObject* item, bool owned);
    CObject* find(const char* key);
    int count();
    CObject* at(int index);
    void clear();

  private:
    class Entry;

    static int compareEntryKey(const CObject* item, const void* key);
    CLockedList* bucketFor(const char* key, bool create);
    Entry* findEntry(const char* key);

    int m_bucketCount;
    CLockedList** m_buckets;
};
