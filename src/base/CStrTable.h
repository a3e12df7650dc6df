#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "CCriticalSection.h"
#include "CLockedList.h"
#include "CStr.h"

// Maps a text key (compared byte for byte) to an object pointer. Entries sit
// in the bucket lists of hash(), which fix the enumeration order; a second
// index by the whole key keeps lookups and inserts constant-time however full
// a bucket grows. Every operation holds the table's lock.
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
    // A walk by rising index costs one step per entry.
    CObject* at(int index);
    void clear();
    // Takes the entry of key out (deleting its item when the table owns it);
    // false when there is none.
    bool remove(const char* key);

  private:
    class Entry;

    CLockedList* bucketFor(const char* key);

    CCriticalSection m_lock;
    int m_bucketCount;
    CLockedList** m_buckets; // guarded by m_lock; lists made on first use
    // guarded by m_lock; views into each entry's own key copy, which never changes
    std::unordered_map<std::string_view, Entry*> m_byKey;
};
