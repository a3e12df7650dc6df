#include <gtest/gtest.h>

#include "record/RecordingName.h"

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
