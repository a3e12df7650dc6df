/*
 * Replaces a file's content with a block of bytes in a single write.
 */
#include "IconFile.h"

#include <cstdio>

bool WriteIconFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; buffered data may
    // also fail only here.
    return fclose(file) == 0 && ok;
}
