#pragma once

#include <cstdint>
#include <memory>

#include "base/CStr.h"

// One connection test of a network camera on a thread of its own
// ("netcam-probe"), so that the windows keep running while it waits. The
// result is picked up by polling; a test still running when its owner goes
// ends on its own within the time limit.
class CCameraProbe {
  public:
    static constexpr int kTimeout_ms = 10000;

    CCameraProbe() = default;
    CCameraProbe(const CCameraProbe&) = delete;
    CCameraProbe& operator=(const CCameraProbe&) = delete;

    // Starts a test of url (with its password); a test still running is
    // left to end alone. false when no thread could be started; the text
    // then says why.
    bool start(const char* url);
    bool running() const;
    // True once the test has ended, with the text for the operator: the
    // first frame's size, or the reason it failed.
    bool finished(CStr& text) const;

  private:
    struct Shared;
    static void run(void* arg);

    std::shared_ptr<Shared> m_shared;
};
