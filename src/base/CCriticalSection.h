#pragma once

#include <mutex>

// Recursive lock: the owning thread may enter again.
class CCriticalSection {
  public:
    void enter() { m_mutex.lock(); }
    void leave() { m_mutex.unlock(); }

  private:
    std::recursive_mutex m_mutex;
};

// Holds a CCriticalSection for the lifetime of a scope.
class CAutoLock {
  public:
    explicit CAutoLock(CCriticalSection& cs) : m_cs(cs) { m_cs.enter(); }
    ~CAutoLock() { m_cs.leave(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

  private:
    CCriticalSection& m_cs;
};
