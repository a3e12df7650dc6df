#pragma once

#include <atomic>
#include <cstdint>

#include "base/CLockedList.h"
#include "base/CStr.h"

// One video input device of the main window's device list.
class CCameraEntry : public CObject {
  public:
    CCameraEntry() = default;
    explicit CCameraEntry(const char* entryName) : name(entryName) {}

    // Friendly name, three spaces, "NO." and a running number; also the
    // camera's settings section.
    CStr name;
    uint8_t inUse = 0;
    int32_t motionThreshold = 10;

    // Appends the entry of a device with that friendly name: the running
    // number counts earlier entries whose name contains the friendly name
    // (compared with ':' already replaced, as in the stored names).
    static void appendTo(CLockedList& list, const char* friendlyName);
};
