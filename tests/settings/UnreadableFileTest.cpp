#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "FileAccess.h"
#include "TestData.h"
#include "TestLog.h"
#include "settings/CIniFile.h"

namespace {

const char kOldText[] = "[sec]\nk=0\n";

std::string folderListing(const std::string& folder) {
    std::string names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names += item.path().filename().string() + " ";
    return names;
}

struct UnreadableCase {
    const char* name;
    bool needsRoot;
    int reason;
    // Puts something at path that exists but cannot be read.
    std::function<void(const std::string& path)> make;
    // Makes it readable again.
    std::function<void(const std::string& path)> mend;
};

const UnreadableCase kCases[] = {
    {"mode 000", false, EACCES,
     [](const std::string& path) {
         WriteFileBytes(path, kOldText);
         chmod(path.c_str(), 0);
     },
     [](const std::string& path) { chmod(path.c_str(), 0600); }},
    // What a run with sudo leaves: an owner-only file of another account.
    {"another account's file", true, EACCES,
     [](const std::string& path) {
         WriteFileBytes(path, kOldText);
         chmod(path.c_str(), 0600);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << strerror(errno);
     },
     [](const std::string& path) { ASSERT_EQ(chown(path.c_str(), 0, 0), 0); }},
    {"folder", false, EISDIR,
     [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
     [](const std::string& path) {
         rmdir(path.c_str());
         WriteFileBytes(path, kOldText);
     }},
};

} // namespace

// A settings file that exists but cannot be read is left as it is: the
// store runs on defaults, the log says why, and no save touches the file
// (nor makes a backup of it) until a load can read it again.
TEST(CIniFileUnreadable, FileIsNeverWrittenOver) {
    for (const UnreadableCase& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        TempDir dir;
        const std::string path = dir.file("ombrel.ini");
        c.make(path);
        const size_t mark = LogSize();
        CIniFile ini;
        {
            FileModesEnforced enforced;
            ASSERT_TRUE(enforced.active());
            EXPECT_FALSE(ini.load(path.c_str()));
            EXPECT_EQ(ini.readFailure(), c.reason);
            int value = -1;
            EXPECT_FALSE(ini.getInt("sec", "k", 7, value));
            EXPECT_EQ(value, 7);
            EXPECT_TRUE(ini.setInt("sec", "k", 1));
            EXPECT_FALSE(ini.save());
            EXPECT_FALSE(ini.save(path.c_str()));
            EXPECT_TRUE(ini.isModified());
        }
        EXPECT_EQ(folderListing(dir.path()), "ombrel.ini ");
        const std::string logged = LogSince(mark);
        EXPECT_NE(
            logged.find("Settings file " + path + " cannot be read (" + strerror(c.reason) + ")"),
            std::string::npos)
            << logged;

        c.mend(path);
        if (c.reason != EISDIR) {
            EXPECT_EQ(ReadFileBytes(path), kOldText);
        }
        ASSERT_TRUE(ini.load(path.c_str()));
        EXPECT_EQ(ini.readFailure(), 0);
        ini.setInt("sec", "k", 2);
        EXPECT_TRUE(ini.save());
        EXPECT_EQ(ReadFileBytes(path), "\r\n[sec]\r\nk=2\r\n");
        EXPECT_EQ(ReadFileBytes(path + ".bak"), kOldText);
    }
}

// A missing file is no fault: defaults, and the first save creates it.
TEST(CIniFileUnreadable, MissingFileIsCreatedAtTheFirstSave) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    const size_t mark = LogSize();
    CIniFile ini;
    EXPECT_FALSE(ini.load(path.c_str()));
    EXPECT_EQ(ini.readFailure(), 0);
    ini.setInt("sec", "k", 1);
    EXPECT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(path), "\r\n[sec]\r\nk=1\r\n");
    EXPECT_EQ(LogSince(mark), "");
}

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// A save that fails says why in the log, once per failure however often the
// timer retries; a later success resets that.
TEST(CIniFileUnreadable, FailedSaveIsLoggedOncePerReason) {
    TempDir dir;
    const std::string folder = dir.file("sub");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/ombrel.ini";
    const std::string denied = std::string(" (") + strerror(EACCES) + ")";
    const std::string writeLine = "Settings file " + path + " cannot be written" + denied;
    const std::string backupLine = "Settings backup " + path + ".bak cannot be written" + denied;
    CIniFile ini;
    ini.setInt("sec", "k", 1);
    size_t mark = LogSize();
    {
        FileModesEnforced enforced;
        ASSERT_TRUE(enforced.active());
        chmod(folder.c_str(), 0500);
        EXPECT_FALSE(ini.save(path.c_str()));
        EXPECT_FALSE(ini.save());
        chmod(folder.c_str(), 0700);
    }
    std::string logged = LogSince(mark);
    EXPECT_EQ(occurrences(logged, writeLine), 1u) << logged;
    EXPECT_EQ(occurrences(logged, backupLine), 0u) << logged; // nothing to back up yet

    EXPECT_TRUE(ini.save());
    ini.setInt("sec", "k", 2);
    mark = LogSize();
    {
        FileModesEnforced enforced;
        chmod(folder.c_str(), 0500);
        for (int tick = 0; tick < 3; ++tick)
            EXPECT_FALSE(ini.save());
        chmod(folder.c_str(), 0700);
    }
    logged = LogSince(mark);
    EXPECT_EQ(occurrences(logged, writeLine), 1u) << logged;
    EXPECT_EQ(occurrences(logged, backupLine), 1u) << logged;
    EXPECT_EQ(ReadFileBytes(path), "\r\n[sec]\r\nk=1\r\n");
}
