#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/CStr.h"

// Opens files with the desktop's default viewer (xdg-open), without a shell
// and without waiting. Finished viewers are reaped by reapFinished, which
// the owner calls from time to time and at the end.
class CDesktopOpener {
  public:
    static constexpr const char* kProgram = "xdg-open";
    // Its exit status when it finds no program for the file.
    static constexpr int kNoProgramFound = 3;

    CDesktopOpener() = default;
    ~CDesktopOpener();
    CDesktopOpener(const CDesktopOpener&) = delete;
    CDesktopOpener& operator=(const CDesktopOpener&) = delete;

    // The path is passed as one argument, whatever it contains. False when
    // the viewer cannot be started; reason then says why.
    bool open(const char* path, CStr& reason);
    // A viewer that ended with a failure gets one log line; the lines of
    // this call are also returned, for the operator.
    std::vector<CStr> reapFinished();
    // Viewers started and not yet reaped.
    size_t running() const { return m_children.size(); }

  private:
    struct Child {
        pid_t pid;
        std::string path;
    };
    // True when the child has ended; failure then holds why it failed, or
    // stays empty.
    static bool reaped(const Child& child, CStr& failure);

    std::vector<Child> m_children; // user-interface thread only
};
