#pragma once

// Base of every object kept in a CLockedList or CStrTable, or passed to
// another thread with a message: the receiver deletes it through this.
class CObject {
  public:
    virtual ~CObject() = default;
};
