#include "FileUtil.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {
constexpr size_t kMaxPathChars = 799;

// errno says why not when the path is not there.
bool isFolder(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    errno = S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    return S_ISDIR(info.st_mode);
}
} // namespace

bool FileExists(const char* path) {
    struct stat info;
    return path && *path && stat(path, &info) == 0;
}

bool MakeDirPath(const char* path) {
    if (!path || path[0] != '/' || strlen(path) > kMaxPathChars) {
        errno = path && path[0] == '/' ? ENAMETOOLONG : EINVAL;
        return false;
    }
    const std::string full(path);
    // Each level ends at a separator; the rest after the last one is the last level.
    size_t end = 0;
    while (end < full.size()) {
        const size_t slash = full.find('/', end);
        end = slash == std::string::npos ? full.size() : slash + 1;
        const std::string level = full.substr(0, end);
        // A file where a folder must be is "not a directory", not "exists";
        // a folder another thread made meanwhile is fine.
        if (isFolder(level) || mkdir(level.c_str(), 0700) == 0 ||
            (errno == EEXIST && isFolder(level)))
            continue;
        if (errno == EEXIST)
            errno = ENOTDIR;
        return false;
    }
    return true;
}
