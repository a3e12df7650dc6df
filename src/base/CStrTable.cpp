/*
 * Keeps text keys and object pointers in two structures at once: bucket lists that hold the
 * entries, and a map that finds an entry by its whole key. Insert, remove and clear change both
 * under one lock. The map's keys are views into the entries, so a map element has to go before its
 * entry is deleted.
 */
#include "CStrTable.h"

class CStrTable::Entry : public CObject {
  public:
    Entry(const char* key, CObject* item, bool owned) : key(key), item(item), owned(owned) {}
    ~Entry() override {
        if (owned)
            delete item;
    }
    CStr key;
    CObject* item;
    bool owned;
};

// At least one bucket, as bucketFor divides by the count; the list pointers start null.
CStrTable::CStrTable(int bucketCount)
    : m_bucketCount(bucketCount > 0 ? bucketCount : 1),
      m_buckets(new CLockedList*[m_bucketCount]()) {}

CStrTable::~CStrTable() {
    clear();
    for (int i = 0; i < m_bucketCount; ++i)
        delete m_buckets[i];
    delete[] m_buckets;
}

uint32_t CStrTable::hash(const char* key) const {
    uint32_t h = 0;
    // Characters count as signed, so bytes from 0x80 up add a negative value. "ab" gives 97 * 31 +
    // 98 = 3105, which is bucket 5 of 20.
    for (const char* p = key; p && *p; ++p)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

CLockedList* CStrTable::bucketFor(const char* key) {
    const uint32_t index = hash(key) % static_cast<uint32_t>(m_bucketCount);
    if (!m_buckets[index])
        m_buckets[index] = new CLockedList(true);
    return m_buckets[index];
}

bool CStrTable::insert(const char* key, CObject* item, bool owned) {
    CAutoLock hold(m_lock);
    auto* entry = new Entry(key, item, owned);
    // The view must point into the entry's own copy, since the caller's key may not outlive the
    // call.
    if (!m_byKey.emplace(entry->key.c_str(), entry).second) {
        entry->owned = false; // the caller keeps a refused item
        delete entry;
        return false;
    }
    bucketFor(key)->append(entry);
    return true;
}

CObject* CStrTable::find(const char* key) {
    CAutoLock hold(m_lock);
    const auto found = m_byKey.find(key ? key : "");
    return found == m_byKey.end() ? nullptr : found->second->item;
}

int CStrTable::count() {
    CAutoLock hold(m_lock);
    return static_cast<int>(m_byKey.size());
}

CObject* CStrTable::at(int index) {
    CAutoLock hold(m_lock);
    if (index < 0)
        return nullptr;
    // With buckets of 2, 0 and 3 entries, index 3 becomes index 1 of the third.
    for (int i = 0; i < m_bucketCount; ++i) {
        if (!m_buckets[i])
            continue;
        const int n = m_buckets[i]->count();
        if (index < n)
            return static_cast<Entry*>(m_buckets[i]->at(index))->item;
        index -= n;
    }
    return nullptr;
}

void CStrTable::clear() {
    CAutoLock hold(m_lock);
    m_byKey.clear();
    for (int i = 0; i < m_bucketCount; ++i)
        if (m_buckets[i])
            m_buckets[i]->clear(true);
}

bool CStrTable::remove(const char* key) {
    CAutoLock hold(m_lock);
    const auto found = m_byKey.find(key ? key : "");
    if (found == m_byKey.end())
        return false;
    Entry* entry = found->second;
    m_byKey.erase(found);
    return bucketFor(entry->key.c_str())->remove(entry, true);
}
