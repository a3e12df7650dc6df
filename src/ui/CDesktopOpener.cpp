/*
 * Starts xdg-open as a child process for a file and keeps its pid until a later pass, which never
 * blocks, collects the finished child.
 */
#include "CDesktopOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

extern char** environ;

CDesktopOpener::~CDesktopOpener() {
    reapFinished();
}

bool CDesktopOpener::open(const char* path) {
    if (!path || !*path)
        return false;
    reapFinished();
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(path), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    m_children.push_back(pid);
    return true;
}

void CDesktopOpener::reapFinished() {
    // waitpid gives 0 only while the child still runs, so a collected child and an error such as
    // ECHILD both drop the pid.
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                    [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                     m_children.end());
}
