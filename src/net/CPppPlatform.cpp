/*
 * Lists the ppp interfaces that are up and runs a program with one argument, waiting until it
 * ends. A program that ran gives true whatever its exit status, which the caller must check
 * itself.
 */
#include "CPppPlatform.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/Log.h"

extern char** environ;

std::vector<CStr> CPppPlatform::upPppInterfaces() {
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs gives one entry per address, so an interface with IPv4 and IPv6 appears more
        // than once and is taken only the first time.
        if (entry->ifa_name && strncmp(entry->ifa_name, "ppp", 3) == 0 &&
            (entry->ifa_flags & IFF_UP) &&
            std::find(names.begin(), names.end(), entry->ifa_name) == names.end())
            names.push_back(entry->ifa_name);
    }
    freeifaddrs(list);
    std::sort(names.begin(), names.end());
    std::vector<CStr> up;
    for (const std::string& name : names)
        up.push_back(CStr(name.c_str()));
    return up;
}

bool CPppPlatform::runCommand(const char* program, const char* argument, int& exitStatus) {
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t child = -1;
    const int error = posix_spawnp(&child, program, nullptr, nullptr, argv, environ);
    if (error != 0) {
        CStr line;
        line.format("Dial-up: %s cannot start: %s\n", program, strerror(error));
        WriteLog(line.c_str());
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
    // A child ended by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}
