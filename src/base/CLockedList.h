#pragma once

#include "CCriticalSection.h"
#include "CObject.h"

// Singly linked list of object pointers; every operation holds the list's lock.
class CLockedList {
  public:
    // Returns 0 when item matches key.
    using Compare = int (*)(const CObject* item, const void* key);

    explicit CLockedList(bool deleteItemsOnDestroy = false);
    CLockedList(const CLockedList&) = delete;
    CLockedList& operator=(const CLockedList&) = delete;
    virtual ~CLockedList();

    void append(CObject* item);
    int count();
    // A walk by rising index costs one step per item: the list remembers
    // where the last call ended.
    CObject* at(int index);
    CObject* find(Compare compare, const void* key);
    void clear(bool deleteItems);
    // Takes the first node holding item out of the list; false when none does.
    bool remove(CObject* item, bool deleteItem);

  private:
    struct Node {
        CObject* item;
        Node* next;
    };

    CCriticalSection m_lock;
    Node* m_first = nullptr;  // guarded by m_lock
    Node** m_lastLink;        // guarded by m_lock
    int m_count = 0;          // guarded by m_lock
    Node* m_cursor = nullptr; // guarded by m_lock; node of the last at()
    int m_cursorIndex = 0;    // guarded by m_lock; index of m_cursor
    bool m_deleteItemsOnDestroy;
};
