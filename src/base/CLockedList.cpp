/*
 * Keeps object pointers in a linked list, with a link pointer for cheap appends and a cursor for
 * cheap index walks. m_lastLink holds the address of the pointer that the next append fills:
 * m_first while the list is empty, else the last node's next. A change to the nodes has to keep
 * it, m_count and the cursor in step. The lock covers one call, so it does not protect an item
 * returned by at or find from a later delete on another thread.
 */
#include "CLockedList.h"

CLockedList::CLockedList(bool deleteItemsOnDestroy)
    : m_lastLink(&m_first), m_deleteItemsOnDestroy(deleteItemsOnDestroy) {}

CLockedList::~CLockedList() {
    clear(m_deleteItemsOnDestroy);
}

void CLockedList::append(CObject* item) {
    CAutoLock hold(m_lock);
    Node* node = new Node{item, nullptr};
    *m_lastLink = node;
    m_lastLink = &node->next;
    ++m_count;
}

int CLockedList::count() {
    CAutoLock hold(m_lock);
    return m_count;
}

CObject* CLockedList::at(int index) {
    CAutoLock hold(m_lock);
    if (index < 0 || index >= m_count)
        return nullptr;
    // A remembered node stays valid until clear or remove, which forget it.
    Node* node = m_first;
    int at = 0;
    // After at(5), at(6) takes one step; at(3) lies before the cursor and starts again at the
    // first node.
    if (m_cursor && m_cursorIndex <= index) {
        node = m_cursor;
        at = m_cursorIndex;
    }
    for (; at < index; ++at)
        node = node->next;
    m_cursor = node;
    m_cursorIndex = index;
    return node->item;
}

CObject* CLockedList::find(Compare compare, const void* key) {
    CAutoLock hold(m_lock);
    for (Node* node = m_first; node; node = node->next)
        if (compare(node->item, key) == 0)
            return node->item;
    return nullptr;
}

void CLockedList::clear(bool deleteItems) {
    CAutoLock hold(m_lock);
    Node* node = m_first;
    while (node) {
        Node* next = node->next;
        if (deleteItems)
            delete node->item;
        delete node;
        node = next;
    }
    m_first = nullptr;
    m_lastLink = &m_first;
    m_count = 0;
    m_cursor = nullptr;
    m_cursorIndex = 0;
}

bool CLockedList::remove(CObject* item, bool deleteItem) {
    CAutoLock hold(m_lock);
    for (Node** link = &m_first; *link; link = &(*link)->next) {
        Node* node = *link;
        if (node->item != item)
            continue;
        *link = node->next;
        // When the last node goes, the next append must fill the link that pointed to it, not a
        // field of the freed node.
        if (m_lastLink == &node->next)
            m_lastLink = link;
        --m_count;
        m_cursor = nullptr;
        m_cursorIndex = 0;
        // The list is already consistent here, so an item's destructor may call back into it on
        // this thread.
        if (deleteItem)
            delete item;
        delete node;
        return true;
    }
    return false;
}
