#include "CStrTable.h"

#include <cstring>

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

CStrTable::CStrTable(int bucketCount)
    : m_bucketCount(bucketCount > 0 ? bucketCount : 1),
      m_buckets(new CLockedList*[m_bucketCount]()) {}

CStrTable::~CStrTable() {
    for (int i = 0; i < m_bucketCount; ++i)
        delete m_buckets[i];
    delete[] m_buckets;
}

uint32_t CStrTable::hash(const char* key) const {
    uint32_t h = 0;
    for (const char* p = key; p && *p; ++p)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

CLockedList* CStrTable::bucketFor(const char* key, bool create) {
    const uint32_t index = hash(key) % static_cast<uint32_t>(m_bucketCount);
    if (!m_buckets[index] && create)
        m_buckets[index] = new CLockedList(true);
    return m_buckets[index];
}

CStrTable::Entry* CStrTable::findEntry(const char* key) {
    CLockedList* bucket = bucketFor(key, false);
    if (!bucket)
        return nullptr;
    return static_cast<Entry*>(bucket->find(compareEntryKey, key ? key : ""));
}

bool CStrTable::insert(const char* key, CObject* item, bool owned) {
    if (findEntry(key))
        return false;
    bucketFor(key, true)->append(new Entry(key, item, owned));
    return true;
}

CObject* CStrTable::find(const char* key) {
    Entry* entry = findEntry(key);
    return entry ? entry->item : nullptr;
}

int CStrTable::count() {
    int total = 0;
    for (int i = 0; i < m_bucketCount; ++i)
        if (m_buckets[i])
            total += m_buckets[i]->count();
    return total;
}

CObject* CStrTable::at(int index) {
    if (index < 0)
        return nullptr;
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
    for (int i = 0; i < m_bucketCount; ++i)
        if (m_buckets[i])
            m_buckets[i]->clear(true);
}

int CStrTable::compareEntryKey(const CObject* item, const void* key) {
    const auto* entry = static_cast<const Entry*>(item);
    return strcmp(entry->key.c_str(), static_cast<const char*>(key));
}
