/*
 * Turns a folder listing into connection names: each directory entry passes a cheap name test,
 * then a stat of its full path, and the survivors are sorted.
 */
#include "DialupPeers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool IsPeerName(const char* name) {
    const size_t length = strlen(name);
    return length > 0 && name[0] != '.' && name[length - 1] != '~';
}

bool IsRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::vector<CStr> ListDialupPeers(const char* folder) {
    std::vector<std::string> names;
    DIR* dir = folder ? opendir(folder) : nullptr;
    if (!dir)
        return {};
    while (dirent* entry = readdir(dir)) {
        if (IsPeerName(entry->d_name) && IsRegularFile(std::string(folder) + "/" + entry->d_name))
            names.push_back(entry->d_name);
    }
    closedir(dir);
    // readdir gives no particular order.
    std::sort(names.begin(), names.end());
    std::vector<CStr> peers;
    for (const std::string& name : names)
        peers.push_back(CStr(name.c_str()));
    return peers;
}
