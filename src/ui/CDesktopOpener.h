#pragma once

#include <sys/types.h>

#include <vector>

// Opens files with the desktop's default viewer (xdg-open), without a shell
// and without waiting. Finished viewers are reaped by reapFinished, which
// the owner calls from time to time and at the end.
class CDesktopOpener {
  public:
    CDesktopOpener() = default;
    ~CDesktopOpener();
    CDesktopOpener(const CDesktopOpener&) = delete;
    CDesktopOpener& operator=(const CDesktopOpener&) = delete;

    // The path is passed as one argument, whatever it contains. False when
    // the viewer cannot be started.
    bool open(const char* path);
    void reapFinished();
    // Viewers started and not yet reaped.
    size_t running() const { return m_children.size(); }

  private:
    std::vector<pid_t> m_children; // user-interface thread only
};
