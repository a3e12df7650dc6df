/*
 * Starts viewers as child processes and later collects their exit status. open records a started
 * child with its path; reapFinished polls the recorded children without blocking, drops those that
 * ended and reports those that failed. Until then an ended child remains as a zombie. The
 * destructor makes one last pass and does not wait for viewers still running.
 */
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
    char* argv[] = {const_cast<char*>(kProgram), const_cast<char*>(path), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so the message is built from that and not from
    // errno.
    const int error = posix_spawnp(&pid, kProgram, nullptr, nullptr, argv, environ);
    if (error != 0) {
        reason.format("the program %s cannot be started (%s)", kProgram, strerror(error));
        return false;
    }
    m_children.push_back({pid, path});
    return true;
}

std::vector<CStr> CDesktopOpener::reapFinished() {
    std::vector<CStr> failures;
    const auto ended = [&failures](const Child& child) {
        CStr failure;
        if (!reaped(child, failure))
            return false;
        if (!failure.isEmpty()) {
            WriteLog(failure.c_str());
            failures.push_back(failure);
        }
        return true;
    };
    // remove_if calls ended exactly once per child, which matters because an exit status can be
    // collected only once.
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(), ended), m_children.end());
    return failures;
}

bool CDesktopOpener::reaped(const Child& child, CStr& failure) {
    int status = 0;
    const pid_t result = waitpid(child.pid, &status, WNOHANG);
    if (result == 0)
        return false;
    // A failed waitpid (-1) also counts as ended, without a report: status says nothing then, and
    // a kept entry would be polled again on every pass.
    if (result != child.pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return true;
    if (!WIFEXITED(status))
        failure.format("%s ended by signal %d while opening %s", kProgram, WTERMSIG(status),
                       child.path.c_str());
    else if (WEXITSTATUS(status) == kNoProgramFound)
        failure.format("%s could not open %s (exit status %d): no program for this kind of file "
                       "is set up",
                       kProgram, child.path.c_str(), WEXITSTATUS(status));
    else
        failure.format("%s could not open %s (exit status %d)", kProgram, child.path.c_str(),
                       WEXITSTATUS(status));
    return true;
}
