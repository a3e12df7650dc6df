#include "FileUtil.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {
constexpr size_t kMaxPathChars = 799;
}

bool FileExists(const char* path) {
    struct stat info;
    return path && *path && stat(path, &info) == 0;
}

bool MakeDirPath(const char* path) {
    if (!path || path[0] != '/' || strlen(path) > kMaxPathChars)
        return false;
    const std::string full(path);
    // Each level ends at a separator; the rest after the last one is the last level.
    size_t end = 0;
    while (end < full.size()) {
        const size_t slash = full.find('/', end);
        end = slash == std::string::npos ? full.size() : slash + 1;
        const std::string level = full.substr(0, end);
        if (!FileExists(level.c_str()) && mkdir(level.c_str(), 0700) != 0)
            return false;
    }
    return true;
}
