/*
 * Picks the program folder at start-up and turns stop signals into a flag. InitAppDir goes through
 * its sources in order and hands a candidate to useFolder, which makes it absolute, tests it
 * through folderProblem and only then writes g_appDir. A refused candidate leaves g_appDir as it
 * was and puts the cause in reason. The signal part is independent of this: its handler stores 1
 * in g_quit, which running code has to poll.
 */
#include "AppGlobals.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "FileUtil.h"

std::atomic<int> g_quit{0};
CStr g_appDir;

namespace {

constexpr int kAppDirMaxChars = 499;

// The folder made absolute against the current folder.
CStr absoluteFolder(const char* folder) {
    if (folder[0] == '/')
        return CStr(folder);
    char cwd[PATH_MAX];
    // Without a current folder the relative path is returned unchanged; folderProblem then refuses
    // it because it does not start with '/'.
    if (!getcwd(cwd, sizeof cwd))
        return CStr(folder);
    CStr full;
    full.format("%s/%s", cwd, folder);
    return full;
}

// Empty when the folder exists (or was created) and is writable; otherwise why not.
CStr folderProblem(const CStr& folder) {
    CStr problem;
    struct stat info;
    // The order matters: the length is checked before anything is created, and stat runs after the
    // creation, so it sees a new folder too.
    if (folder.c_str()[0] != '/')
        problem = "the current folder is unknown";
    else if (folder.length() > kAppDirMaxChars)
        problem.format("the path is longer than %d characters", kAppDirMaxChars);
    else if (!FileExists(folder.c_str()) && !MakeDirPath(folder.c_str()))
        problem.format("it cannot be created (%s)", strerror(errno));
    else if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        problem = "it is not a folder";
    else if (access(folder.c_str(), W_OK) != 0)
        problem.format("it is not writable (%s)", strerror(errno));
    return problem;
}

bool useFolder(const char* folder, CStr& reason) {
    if (!folder || !*folder) {
        reason = "no program folder: neither $XDG_DATA_HOME nor $HOME names one";
        return false;
    }
    const CStr full = absoluteFolder(folder);
    const CStr problem = folderProblem(full);
    if (!problem.isEmpty()) {
        reason.format("program folder %s cannot be used: %s", full.c_str(), problem.c_str());
        return false;
    }
    // "./" and ".." are resolved, so log lines and messages show the plain path.
    char resolved[PATH_MAX];
    // Resolving a symbolic link can make the path longer than the one tested, so the limit is
    // checked again; if it is passed or realpath fails, the unresolved path stays in use.
    g_appDir = realpath(full.c_str(), resolved) && strlen(resolved) <= kAppDirMaxChars
                   ? CStr(resolved)
                   : full;
    // Keep "/" itself, drop any other trailing separator.
    while (g_appDir.length() > 1 && *g_appDir.at(g_appDir.length() - 1) == '/')
        *g_appDir.at(g_appDir.length() - 1) = '\0';
    return true;
}

CStr executableFolder() {
    char path[PATH_MAX];
    // readlink does not terminate its result, so one byte is held back for the '\0'.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return CStr();
    path[n] = '\0';
    // The path is cut at its last '/': "/opt/x/run" gives "/opt/x", while "/run" keeps its slash
    // and gives "/" instead of an empty path.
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
    // A relative value in either variable is ignored. With neither usable the result is empty,
    // which useFolder refuses.
    if (xdg && xdg[0] == '/')
        folder.format("%s/ombrel", xdg);
    else if (home && home[0] == '/')
        folder.format("%s/.local/share/ombrel", home);
    return folder;
}

// An installed copy (its manual page beside, in ../share) shares bin/ with
// other programs: its files belong in the user's data folder, not there.
bool isInstalledCopy(const CStr& exeDir) {
    CStr page;
    page.format("%s/../share/man/man1/ombrel.1", exeDir.c_str());
    return FileExists(page.c_str());
}

// Runs in signal context, where taking locks, allocating or logging could deadlock, so it does
// nothing but store the flag.
void onQuitSignal(int) {
    g_quit.store(1);
}

} // namespace

bool InitAppDir(const char* homeOption, CStr& reason) {
    if (homeOption && *homeOption)
        return useFolder(homeOption, reason);
    const char* env = getenv("OMBREL_HOME");
    if (env && *env)
        return useFolder(env, reason);
    CStr exeDir = executableFolder();
    // Unlike the two explicit choices above, a failure here is not final: the search moves on to
    // the user's data folder.
    if (!exeDir.isEmpty() && !isInstalledCopy(exeDir) && access(exeDir.c_str(), W_OK) == 0 &&
        useFolder(exeDir.c_str(), reason))
        return true;
    return useFolder(userDataFolder().c_str(), reason);
}

void InstallQuitSignalHandlers() {
    struct sigaction action;
    // Zeroed flags mean no SA_RESTART, so a blocking call can return with EINTR when one of these
    // signals arrives.
    memset(&action, 0, sizeof action);
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}
