/*
 * Checks which file names count as alarm pictures, clips and archives, and that a janitor pass
 * deletes only old files of the kind that belongs in each folder. The retention test builds real
 * folders, sets file times back with MakeOld, runs one pass directly and then compares what is
 * left with a table. The last test covers starting and stopping the background service twice.
 */
#include <gtest/gtest.h>

#include <sys/time.h>

#include <ctime>
#include <string>

#include "TestFolders.h"
#include "TestLog.h"
#include "motion/AlarmFileName.h"
#include "motion/Retention.h"
#include "settings/CIniFile.h"

namespace {

// Sets access and modification time back by the given days, so 3 becomes 259200 seconds before
// now. The function returns void because the ASSERT macros need that; a failure ends only this
// helper, not the calling test.
void MakeOld(const std::string& path, double age_days) {
    ASSERT_TRUE(WriteFileBytes(path, "x"));
    const time_t when = time(nullptr) - time_t(age_days * 24 * 3600);
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

} // namespace

TEST(AlarmFileNames, OnlyTheNamesAlarmsAreGiven) {
    SYSTEMTIME time{};
    time.wMonth = 7;
    time.wDay = 4;
    time.wHour = 13;
    time.wMinute = 5;
    time.wSecond = 9;
    time.wMilliseconds = 42;
    // The text carries month, day, time and milliseconds but no year, each padded with zeros: 4
    // July 13:05:09.042 gives 07-04-130509-042.
    const CStr ts = AlarmTimeText(time);
    CStr picture, clip;
    // The folder is given once with and once without a closing slash; the expected picture path
    // has a single slash between folder and name.
    ASSERT_TRUE(AlarmFilePath(CStr("/x/"), "Front-door", ts, "jpg", picture));
    ASSERT_TRUE(AlarmFilePath(CStr("/x"), "Front-door", ts, "avi", clip));
    EXPECT_STREQ(picture.c_str(), "/x/Motion-Front-door-07-04-130509-042.jpg");
    EXPECT_STREQ(AlarmArchiveName(ts).c_str(), "Motion-07-04-130509-042.zip");

    struct Case {
        const char* name;
        bool picture, clip, archive;
    };
    const Case cases[] = {
        {"Motion-Front-door-07-04-130509-042.jpg", true, false, false},
        {"Motion-cam-07-04-130509-042.avi", false, true, false},
        {"Motion-07-04-130509-042.zip", false, false, true},
        {"Motion--07-04-130509-042.jpg", false, false, false}, // no camera name
        {"Motion-07-04-130509-042.jpg", false, false, false},
        {"Motion-cam-07-04-130509-42.jpg", false, false, false},
        {"Motion-cam-07-04-130509.jpg", false, false, false},
        {"Motion-cam-13-04-130509-042.jpg", false, false, false},
        {"motion-cam-07-04-130509-042.jpg", false, false, false},
        {"Motion-cam-07-04-130509-042.jpeg", false, false, false},
        {"Motion-cam-07-04-130509-042.zip", false, false, false},
        {"Motion-07-04-130509-042.zip.Ab12Cd", false, false, false}, // being written
        {"cam 07-04-130509.avi", false, false, false},
        {"", false, false, false},
    };
    // Each name goes to all three checks, so a name of one kind must also be refused by the other
    // two.
    for (const Case& c : cases) {
        EXPECT_EQ(IsAlarmPictureName(c.name), c.picture) << c.name;
        EXPECT_EQ(IsAlarmClipName(c.name), c.clip) << c.name;
        EXPECT_EQ(IsAlarmArchiveName(c.name), c.archive) << c.name;
    }
}

// The store's limits and folders: each folder loses only its own kind, and
// an archive young enough to wait for its delivery stays.
TEST(Retention, StoreChoosesLimitsAndEachFolderKeepsToItsOwnFiles) {
    ProgramFolder home;
    const std::string avi = home.file("AVI"), pic = home.file("PIC");
    ASSERT_EQ(RunCommand("mkdir -p '" + avi + "' '" + pic + "'"), "");
    CIniFile store;
    store.load(home.file("ombrel.ini").c_str());
    store.setString("DIRECTORY", "AVI", avi.c_str());
    // PIC is stored with a closing slash and AVI without one, so the pass has to cope with both
    // spellings.
    store.setString("DIRECTORY", "PIC", (pic + "/").c_str());
    store.setInt("RETENTION", "MAX_DAYS", 2);
    const RetentionConfig config = ReadRetentionConfig(store);
    EXPECT_EQ(config.maxAge_s, 2 * 24 * 3600);
    // The store sets no size limit, which reads back as 0, so age alone decides in this test.
    EXPECT_EQ(config.maxBytes, 0u);

    struct Case {
        std::string path;
        double age_days;
        bool kept;
    };
    // Ages lie on both sides of the 2-day limit: 3 days is too old, 1 day is not. Old files that
    // stay do so because of their name or folder, such as a picture among the clips or the
    // settings file in the program folder. The clip folder also gives up names like "cam
    // 01-01-000000.avi", which are not alarm names.
    const Case cases[] = {
        {avi + "/cam 01-01-000000.avi", 3, false},
        {avi + "/Motion-cam-01-01-000000-000.avi", 3, false},
        {avi + "/cam 01-02-000000.avi", 1, true},
        {avi + "/Motion-cam-01-01-000000-000.jpg", 3, true}, // a picture, not in its folder
        {pic + "/Motion-cam-01-01-000000-000.jpg", 3, false},
        {pic + "/cam 01-01-000000.avi", 3, true},
        {pic + "/snapshot.jpg", 30, true},
        {home.file("Motion-01-01-000000-000.zip"), 3, false},
        {home.file("Motion-cam-01-01-000000-000.jpg"), 3, true},
        {home.file("ombrel.ini"), 300, true},
    };
    for (const Case& c : cases)
        MakeOld(c.path, c.age_days);
    // Taken just before the pass, so that the log search below sees only what the pass wrote.
    const size_t mark = LogSize();
    // The janitor gets its limits through this callback, which refers to the store; the store is
    // declared earlier and so outlives it.
    CJanitor janitor([&store] { return ReadRetentionConfig(store); });
    janitor.runPass(time(nullptr), true);
    for (const Case& c : cases)
        EXPECT_EQ(HasFile(c.path), c.kept) << c.path;

    // An archive younger than an hour may wait for its delivery.
    ASSERT_EQ(config.rules.size(), 3u);
    EXPECT_EQ(config.rules[2].folder, home.path());
    EXPECT_EQ(config.rules[2].minAge_s, 3600);
    EXPECT_NE(LogSince(mark).find("Retention: deleted " + avi +
                                  "/cam 01-01-000000.avi (older "
                                  "than 2 days)"),
              std::string::npos);
}

// A second start must report success like the first, and a second stop must return normally with
// nothing left to stop. The store outlives both stops.
TEST(Retention, StartsOnceAndStops) {
    ProgramFolder home;
    CIniFile store;
    ASSERT_TRUE(StartRetention(store));
    ASSERT_TRUE(StartRetention(store));
    StopRetention();
    StopRetention();
}
