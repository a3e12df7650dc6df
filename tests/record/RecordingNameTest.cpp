/*
 * Checks how a recording's file name is made from a local time, how it is joined to folder and
 * camera name, and how the namer passes over names that are taken. The last test puts real files
 * in a folder and gives the namer a clock that moves on one second per reading, so the expected
 * names do not depend on the time of the run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "RecordTestSupport.h"
#include "base/FileUtil.h"
#include "record/RecordingName.h"

namespace {

// 4 July 13:05:09 at the first reading, one second later at every next one.
SYSTEMTIME g_now;
void steppingClock(SYSTEMTIME& now) {
    now = g_now;
    // There is no carry into the minute: 59 would be followed by 60.
    g_now.wSecond = static_cast<uint16_t>(g_now.wSecond + 1);
}

} // namespace

TEST(RecordingName, TimePartIsMonthDayAndTimeOfDay) {
    SYSTEMTIME local{2026, 7, 6, 4, 13, 5, 9, 250};
    EXPECT_STREQ(RecordingTimePart(local).c_str(), "07-04-130509.avi");
    SYSTEMTIME lastSecond{2026, 12, 4, 31, 23, 59, 59, 999};
    EXPECT_STREQ(RecordingTimePart(lastSecond).c_str(), "12-31-235959.avi");
}

TEST(RecordingName, OneTrailingSlashIsDropped) {
    struct Case {
        const char* folder;
        const char* path;
    };
    // One slash at most is taken off before the separator is added, so "/rec//" still has two in
    // the path. An empty folder gives a path from the root.
    const Case cases[] = {
        {"/rec", "/rec/Cam   NO.1 07-04-130509.avi"},
        {"/rec/", "/rec/Cam   NO.1 07-04-130509.avi"},
        {"/rec//", "/rec//Cam   NO.1 07-04-130509.avi"},
        {"", "/Cam   NO.1 07-04-130509.avi"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(RecordingPath(c.folder, "Cam   NO.1", "07-04-130509.avi").c_str(), c.path)
            << c.folder;
}

// A name already taken is never handed out again: a later second's is.
TEST(RecordingName, TakenNameWaitsForTheNextSecond) {
    const std::string folder = TempPath("names");
    RunCommand("mkdir -p '" + folder + "'");
    struct Case {
        int taken; // files that exist: 13:05:09, 13:05:10, ...
        unsigned wait_ms;
        const char* expected; // null: none came free
    };
    const Case cases[] = {
        {0, 0, "Cam   NO.1 07-04-130509.avi"},
        {2, 1000, "Cam   NO.1 07-04-130511.avi"},
        {3, 50, nullptr},
    };
    for (const Case& c : cases) {
        // Files left by the case before would count as taken here.
        RunCommand("rm -f '" + folder + "'/*");
        for (int i = 0; i < c.taken; ++i) {
            char name[64];
            snprintf(name, sizeof name, "/Cam   NO.1 07-04-1305%02d.avi", 9 + i);
            std::ofstream(folder + name) << "keep";
        }
        // Set back before the namer reads the clock. With two files taken, 09 and 10 are passed
        // over and 11 is the answer.
        g_now = SYSTEMTIME{2026, 7, 6, 4, 13, 5, 9, 0};
        const CRecordingNamer namer(folder.c_str(), "Cam   NO.1", &steppingClock);
        CStr path;
        EXPECT_EQ(namer.freePath(path, c.wait_ms), c.expected != nullptr) << c.taken;
        if (c.expected) {
            EXPECT_EQ(std::string(path.c_str()), folder + "/" + c.expected);
        }
        // "keep" is four bytes, so a size of 4 shows that the search did not empty or overwrite
        // the taken file.
        EXPECT_EQ(ReadFileBytes(folder + "/Cam   NO.1 07-04-130509.avi").size(),
                  c.taken > 0 ? 4u : 0u);
    }
}
