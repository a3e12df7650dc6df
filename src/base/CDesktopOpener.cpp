#include "CDesktopOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

#include "base/Log.h"

extern char** environ;

CDesktopOpener::~CDesktopOpener() {
    reapFinished();
}

bool CDesktopOpener::open(const char* path, CStr& reason) {
    if (!path || !*path) {
        reason = "no file was given";
        return false;
    }
    reapFinished();
    char* argv[] = {const_cast<char*>(kProgram), const_cast<char*>(path), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, kProgram, nullptr, nullptr, argv, environ);
    if (error != 0) {
        reason.format("the program %s cannot be started (%s)", kProgram, strerror(error));
        return false;
    }
    m_children.push_back({pid, path});
    return true;
}

void CDesktopOpener::reapFinished() {
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(), reaped),
                     m_children.end());
}

bool CDesktopOpener::reaped(const Child& child) {
    int status = 0;
    const pid_t result = waitpid(child.pid, &status, WNOHANG);
    if (result == 0)
        return false;
    if (result == child.pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        CStr line;
        if (WIFEXITED(status))
            line.format("%s could not open %s (exit status %d)", kProgram, child.path.c_str(),
                        WEXITSTATUS(status));
        else
            line.format("%s ended by signal %d while opening %s", kProgram, WTERMSIG(status),
                        child.path.c_str());
        WriteLog(line.c_str());
    }
    return true;
}
