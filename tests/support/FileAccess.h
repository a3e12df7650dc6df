#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Root reads and searches every file whatever its mode. While this object
// lives, the calling thread is held to file modes like any other account:
// the two overriding capabilities leave its effective set and come back at
// the end. Without root nothing needs to change.
class FileModesEnforced {
  public:
    FileModesEnforced() {
        if (geteuid() != 0) {
            m_active = true;
            return;
        }
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
        m_active = m_dropped;
    }
    ~FileModesEnforced() {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    FileModesEnforced(const FileModesEnforced&) = delete;
    FileModesEnforced& operator=(const FileModesEnforced&) = delete;

    // False when root could not give up its override.
    bool active() const { return m_active; }

  private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
    bool m_active = false;
};
