#pragma once

#include <mutex>
#include <shared_mutex>

// A pointer to an object owned elsewhere that worker threads call through.
// Each call holds a shared lock for its length, and set takes the lock alone:
// once set returns, no thread is inside the old object any more, so its
// owner may destroy it right away. A call must never set the same pointer,
// nor use it again while it holds it.
template <class T> class CCalledPointer {
  public:
    // The target for the length of one call; null when none is set.
    class Use {
      public:
        explicit Use(const CCalledPointer& owner)
            : m_hold(owner.m_lock), m_target(owner.m_target) {}
        T* operator->() const { return m_target; }
        T* get() const { return m_target; }
        explicit operator bool() const { return m_target != nullptr; }

      private:
        std::shared_lock<std::shared_mutex> m_hold;
        T* m_target;
    };

    CCalledPointer() = default;
    CCalledPointer(const CCalledPointer&) = delete;
    CCalledPointer& operator=(const CCalledPointer&) = delete;

    // Waits for every call through the old target to end.
    void set(T* target) {
        std::unique_lock<std::shared_mutex> hold(m_lock);
        m_target = target;
    }
    Use use() const { return Use(*this); }

  private:
    mutable std::shared_mutex m_lock;
    T* m_target = nullptr; // guarded by m_lock
};
