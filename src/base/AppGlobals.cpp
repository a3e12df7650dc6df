#include "AppGlobals.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "FileUtil.h"

std::atomic<int> g_quit{0};
CStr g_appDir;

namespace {

constexpr int kAppDirMaxChars = 499;

bool useFolder(const CStr& folder) {
    if (folder.isEmpty() || folder.c_str()[0] != '/' || folder.length() > kAppDirMaxChars)
        return false;
    if (!FileExists(folder.c_str()) && !MakeDirPath(folder.c_str()))
        return false;
    g_appDir = folder;
    // Keep "/" itself, drop any other trailing separator.
    while (g_appDir.length() > 1 && *g_appDir.at(g_appDir.length() - 1) == '/')
        *g_appDir.at(g_appDir.length() - 1) = '\0';
    return true;
}

CStr executableFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return CStr();
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (!slash)
        return CStr();
    *(slash == path ? slash + 1 : slash) = '\0';
    return CStr(path);
}

CStr userDataFolder() {
    CStr folder;
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    if (xdg && xdg[0] == '/')
        folder.format("%s/ombrel", xdg);
    else if (home && home[0] == '/')
        folder.format("%s/.local/share/ombrel", home);
    return folder;
}

void onQuitSignal(int) { g_quit.store(1); }

} // namespace

bool InitAppDir(const char* homeOption) {
    if (homeOption && *homeOption)
        return useFolder(CStr(homeOption));
    const char* env = getenv("OMBREL_HOME");
    if (env && *env)
        return useFolder(CStr(env));
    CStr exeDir = executableFolder();
    if (!exeDir.isEmpty() && access(exeDir.c_str(), W_OK) == 0 && useFolder(exeDir))
        return true;
    return useFolder(userDataFolder());
}

void InstallQuitSignalHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
