#pragma once

#include <cstdlib>
#include <string>

// A small file system of its own at folder that fills up for real (a tmpfs;
// needs root, as the test machines have).
struct SmallDisk {
    std::string folder;
    bool mounted = false;
    SmallDisk(const std::string& at, const char* size = "1m") : folder(at) {
        const std::string command = "mkdir -p '" + folder + "' && mount -t tmpfs -o size=" + size +
                                    " tmpfs '" + folder + "' >/dev/null 2>&1";
        mounted = std::system(command.c_str()) == 0;
    }
    ~SmallDisk() {
        // Lazily: a file the program still holds open must not keep it.
        if (mounted)
            std::system(("umount -l '" + folder + "'").c_str());
    }
    // Fills what is left with one file, so the next write finds no space.
    void fill() const {
        std::system(("dd if=/dev/zero of='" + folder + "/filler' bs=4k >/dev/null 2>&1").c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
};
