#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestFolders.h"
#include "base/AppGlobals.h"
#include "base/Log.h"

TEST(WriteLog, EntryFormatAndAppend) {
    char pattern[] = "/tmp/ombrel-log-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    g_appDir = dir.c_str();
    WriteLog("FTP server connected");
    WriteLog("250 OK\r\n");

    std::ifstream in(dir + "/log.txt", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::regex expected("\n[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}\nFTP server connected\n"
                              "\n[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}\n250 OK\r\n\n");
    EXPECT_TRUE(std::regex_match(content.str(), expected)) << content.str();
    std::system(("rm -rf " + dir).c_str());
}

// Whoever else uses the machine, the log is its owner's alone: a new log is
// made owner-only, and one left readable by an older run becomes so.
TEST(WriteLog, LogIsForItsOwnerOnly) {
    ProgramFolder home;
    const std::string path = home.file("log.txt");
    WriteLog("first");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    WriteLog("second");
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A log about to pass its limit moves aside; the generations move up and the
// oldest is dropped, so at most six files stay.
TEST(WriteLog, FullLogIsRotatedAndTheOldestDropped) {
    ProgramFolder home;
    const auto path = [&](int generation) {
        return generation ? home.file(("log." + std::to_string(generation) + ".txt").c_str())
                          : home.file("log.txt");
    };
    for (int generation = 1; generation <= kLogGenerations; ++generation)
        ASSERT_TRUE(WriteFileBytes(path(generation), "generation " + std::to_string(generation)));
    // Just below the limit: the next entry would pass it.
    ASSERT_TRUE(WriteFileBytes(path(0), ""));
    ASSERT_EQ(truncate(path(0).c_str(), static_cast<off_t>(kLogLimit_bytes) - 10), 0);
    WriteLog("after the limit");

    EXPECT_EQ(ReadFileBytes(path(0)).find("after the limit"), 19u); // the file starts with it
    struct stat info;
    ASSERT_EQ(stat(path(1).c_str(), &info), 0);
    EXPECT_EQ(static_cast<size_t>(info.st_size), kLogLimit_bytes - 10);
    for (int generation = 2; generation <= kLogGenerations; ++generation)
        EXPECT_EQ(ReadFileBytes(path(generation)), "generation " + std::to_string(generation - 1));
    EXPECT_FALSE(HasFile(path(kLogGenerations + 1)));

    WriteLog("a small entry stays in the same file");
    EXPECT_NE(ReadFileBytes(path(0)).find("a small entry"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(path(2)), "generation 1");
}

// Threads writing at the moment the limit is passed: every entry lands
// whole, in exactly one file, and no file passes the limit.
TEST(WriteLog, EntriesFromSeveralThreadsSurviveRotationWhole) {
    ProgramFolder home;
    const std::string current = home.file("log.txt");
    ASSERT_TRUE(WriteFileBytes(current, ""));
    ASSERT_EQ(truncate(current.c_str(), static_cast<off_t>(kLogLimit_bytes) - 4000), 0);
    constexpr int kThreads = 4, kEntries = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i)
                WriteLog(("entry " + std::to_string(t) + "-" + std::to_string(i) + " end").c_str());
        });
    for (std::thread& writer : writers)
        writer.join();

    const std::string texts = ReadFileBytes(home.file("log.1.txt")) + ReadFileBytes(current);
    const std::regex entry("\n[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}\nentry ([0-9]+-[0-9]+) end\n");
    std::map<std::string, int> seen;
    for (std::sregex_iterator it(texts.begin(), texts.end(), entry), end; it != end; ++it)
        ++seen[(*it)[1].str()];
    EXPECT_EQ(seen.size(), size_t(kThreads * kEntries));
    for (const auto& [id, count] : seen)
        EXPECT_EQ(count, 1) << id;
    for (const char* name : {"log.txt", "log.1.txt"}) {
        struct stat info;
        ASSERT_EQ(stat(home.file(name).c_str(), &info), 0) << name;
        EXPECT_LE(static_cast<size_t>(info.st_size), kLogLimit_bytes) << name;
    }
    EXPECT_FALSE(HasFile(home.file("log.2.txt")));
}
