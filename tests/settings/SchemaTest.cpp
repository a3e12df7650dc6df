/*
 * Checks how the panel's settings come out of an ini store, which defaults stand in for missing
 * entries and what is written back. The settings cases load or fill a CIniFile inside a
 * ProgramFolder, pass it to CPanelValues::loadFrom and then compare the snapshot, the store or the
 * saved bytes. loadFrom can itself add the default folders to the store, so checks of what was
 * written have to follow it. The remaining cases feed tables of texts to the free functions that
 * choose a compressor and parse colours, server names and ports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFolders.h"
#include "base/DateTime.h"
#include "settings/CIniFile.h"
#include "settings/CPanelValues.h"
#include "settings/SettingsSchema.h"

namespace {

// The first test finds the DIRECTORY row by comparing pointers, not characters, so the entries
// have to be the SECTION_ names themselves; an equal string spelled out here might not match.
const char* const kGlobalSections[] = {
    SECTION_MOTION_HANDLE,  SECTION_CODEC,     SECTION_DIRECTORY, SECTION_STARTUP,
    SECTION_SERVER_ACCOUNT, SECTION_RETENTION, SECTION_VIEW};

TEST(SchemaTest, FirstStartShowsEveryDefaultAndStoresOnlyTheFolders) {
    // Has to exist before loadFrom runs, because the default AVI and PIC folders are expected
    // below this path.
    ProgramFolder home;
    CIniFile store;
    // load reports false for a missing file, yet the store keeps the path: the save() without an
    // argument further down writes there.
    ASSERT_FALSE(store.load(home.file("ombrel.ini").c_str()));
    CPanelValues values;
    values.loadFrom(store);

    PanelSnapshot now = values.snapshot();
    EXPECT_TRUE(now.savePic);
    EXPECT_TRUE(now.saveAvi);
    EXPECT_TRUE(now.playSound);
    for (bool off :
         {now.ftpPic, now.ftpAvi, now.mailPic, now.mailAvi, now.execProgram, now.repeatSound,
          now.maximizeMain, now.openAllVideo, now.maximizeVideo, now.mailNeedAuth})
        EXPECT_FALSE(off);
    EXPECT_TRUE(now.programOnce);
    EXPECT_EQ(10, now.holdTime_s);
    EXPECT_EQ(65, now.quality_percent);
    EXPECT_STREQ((home.path() + "/AVI").c_str(), now.aviFolder.c_str());
    EXPECT_STREQ((home.path() + "/PIC").c_str(), now.pictureFolder.c_str());
    for (const CStr* empty : {&now.compressor, &now.soundFile, &now.program, &now.connection,
                              &now.mailServer, &now.mailTo, &now.mailFrom, &now.ftpServer,
                              &now.ftpUser, &now.ftpPasswordStored, &now.ftpDir})
        EXPECT_TRUE(empty->isEmpty()) << empty->c_str();

    // The flags, numbers and texts checked above came from defaults alone, so their sections must
    // not appear in the store. DIRECTORY is the exception with two entries, AVI and PIC.
    for (const char* section : kGlobalSections)
        EXPECT_EQ(section == SECTION_DIRECTORY ? 2 : -1, store.entryCount(section)) << section;
    ASSERT_TRUE(store.save());
    EXPECT_EQ("\r\n[DIRECTORY]\r\nAVI=" + home.path() + "/AVI\r\nPIC=" + home.path() + "/PIC\r\n",
              ReadFileBytes(home.file("ombrel.ini")));
}

TEST(SchemaTest, StoredFoldersAreKeptAndNotWrittenAgain) {
    ProgramFolder home;
    WriteFileBytes(home.file("ombrel.ini"), "[DIRECTORY]\nAVI=/data/clips\nPIC=\n");
    CIniFile store;
    ASSERT_TRUE(store.load(home.file("ombrel.ini").c_str()));
    CPanelValues values;
    values.loadFrom(store);
    EXPECT_STREQ("/data/clips", values.snapshot().aviFolder.c_str());
    // An empty value is present: it is not replaced by the default.
    EXPECT_STREQ("", values.snapshot().pictureFolder.c_str());
    // Both keys are present, the second with an empty value, so loadFrom has no default to add and
    // the store stays unchanged.
    EXPECT_FALSE(store.isModified());
}

// One DURATION text with the two numbers it leads to: the one the program works with and the one a
// spinner limited to DURATION_RANGE can show.
struct DurationCase {
    const char* stored; // null: no entry
    int holdTime_s;
    int spinnerShows;
};

TEST(SchemaTest, DurationIsUsedAsReadWhileTheSpinnerShowsItClamped) {
    // "1000" is used as 1000 but shown as 999, and "-4" is used as -4 but shown as 5. Leading
    // digits are enough, so "20s" gives 20, while "abc" and an empty value give the default 10.
    const DurationCase cases[] = {
        {nullptr, 10, 10}, {"3", 3, 5},     {"1000", 1000, 999}, {"5", 5, 5},   {"999", 999, 999},
        {"20s", 20, 20},   {"abc", 10, 10}, {"", 10, 10},        {"-4", -4, 5},
    };
    for (const DurationCase& c : cases) {
        ProgramFolder home;
        std::string text = "[MOTION_HANDLE]\n";
        if (c.stored)
            text += std::string("DURATION=") + c.stored + "\n";
        WriteFileBytes(home.file("ombrel.ini"), text);
        CIniFile store;
        store.load(home.file("ombrel.ini").c_str());
        CPanelValues values;
        values.loadFrom(store);
        EXPECT_EQ(c.holdTime_s, values.holdTime_s()) << (c.stored ? c.stored : "missing");
        EXPECT_EQ(c.spinnerShows, Schema::DURATION_RANGE.clamp(values.holdTime_s()));
    }
}

TEST(SchemaTest, FlagsAndTextsComeFromTheirKeys) {
    ProgramFolder home;
    // EXEC_PRGM=2 checks that a number other than 0 and 1 counts as on, and the blanks around the
    // sound path have to be trimmed. The lower-case section at the end would switch SAVE_AVI off
    // if case were ignored.
    WriteFileBytes(home.file("ombrel.ini"), "[MOTION_HANDLE]\nSAVE_PIC=0\nMAIL_AVI=1\nEXEC_PRGM=2\n"
                                            "[DIRECTORY]\nREPEAT_SOUND=1\nPRGM_ONCE=0\n"
                                            "SOUND= /snd/alarm.wav \n"
                                            "[STARTUP]\nMAX_VIDEO=1\n"
                                            "[CODEC]\nDRIVER=Motion JPEG\nQUALITY=80\n"
                                            "[SERVER_ACCOUNT]\nMAIL_TO=guard@example.org\n"
                                            "MAIL_NEED_AUTH=1\nRAS_ENTRY=provider\n"
                                            "[motion_handle]\nSAVE_AVI=0\n");
    CIniFile store;
    store.load(home.file("ombrel.ini").c_str());
    CPanelValues values;
    values.loadFrom(store);
    PanelSnapshot now = values.snapshot();
    EXPECT_FALSE(now.savePic);
    EXPECT_TRUE(now.mailAvi);
    EXPECT_TRUE(now.execProgram);
    EXPECT_TRUE(now.saveAvi) << "section names are case-sensitive";
    EXPECT_TRUE(now.repeatSound);
    EXPECT_FALSE(now.programOnce);
    EXPECT_STREQ("/snd/alarm.wav", now.soundFile.c_str());
    EXPECT_TRUE(now.maximizeVideo);
    EXPECT_STREQ("Motion JPEG", now.compressor.c_str());
    // loadFrom knows the DRIVER text but no list of compressors, so there is no index until a
    // compressor is set.
    EXPECT_EQ(-1, now.compressorIndex);
    EXPECT_EQ(80, now.quality_percent);
    EXPECT_STREQ("guard@example.org", now.mailTo.c_str());
    EXPECT_TRUE(now.mailNeedAuth);
    EXPECT_STREQ("provider", now.connection.c_str());
}

struct CompressorCase {
    std::vector<const char*> listed;
    const char* driver;
    int chosen;
};

TEST(SchemaTest, DriverSelectsTheCompressor) {
    // An empty driver takes the first entry containing "DivX" in exactly that case, else entry 0.
    // A stored driver is compared whole and without case, and the last match wins: "MOTION JPEG"
    // gives 2, not 1. Without a match the result is 0 even when DivX is listed, and an empty list
    // gives -1.
    const CompressorCase cases[] = {
        {{"FFV1", "DivX compatible MPEG-4", "Motion JPEG"}, "", 1},
        {{"FFV1", "divx lower", "Motion JPEG"}, "", 0},
        {{"DivX one", "DivX two"}, "", 0},
        {{"FFV1", "Motion JPEG", "motion jpeg"}, "MOTION JPEG", 2},
        {{"FFV1", "Motion JPEG"}, "Not installed", 0},
        {{"FFV1", "DivX compatible MPEG-4"}, "Not installed", 0},
        {{"FFV1", "H.264"}, "H.26", 0},
        {{}, "", -1},
        {{}, "FFV1", -1},
    };
    for (const CompressorCase& c : cases) {
        std::vector<CStr> listed(c.listed.begin(), c.listed.end());
        EXPECT_EQ(c.chosen, ChooseCompressor(listed, c.driver)) << c.driver;
    }
}

TEST(SchemaTest, UnlistedDriverKeepsItsKeyUntilAnotherIsChosen) {
    ProgramFolder home;
    CIniFile store;
    store.setString(SECTION_CODEC, "DRIVER", "Not installed");
    CPanelValues values;
    values.loadFrom(store);
    std::vector<CStr> listed = {"FFV1", "Motion JPEG"};
    int chosen = ChooseCompressor(listed, values.snapshot().compressor.c_str());
    // setCompressor changes the live values alone. The stored name stays, so a driver that is not
    // listed now is not lost.
    values.setCompressor(chosen, listed[chosen].c_str());
    EXPECT_STREQ("FFV1", values.snapshot().compressor.c_str());
    EXPECT_STREQ("Not installed", ReadText(store, Schema::DRIVER).c_str());

    // storeCompressor is the counterpart for a real choice: it changes the live index and the
    // DRIVER key together.
    values.storeCompressor(store, 1, listed[1].c_str());
    EXPECT_EQ(1, values.snapshot().compressorIndex);
    EXPECT_STREQ("Motion JPEG", ReadText(store, Schema::DRIVER).c_str());
}

TEST(SchemaTest, ColourText) {
    int red = -1, green = -1, blue = -1;
    ASSERT_TRUE(ParseRgb("0:255:0", red, green, blue));
    EXPECT_EQ(0, red);
    EXPECT_EQ(255, green);
    EXPECT_EQ(0, blue);
    for (const char* bad : {"", "255:0", "red", "1:2:300", "-1:0:0"}) {
        // "1:2:300" has a good first part, so a red that is still 7 shows that nothing is assigned
        // before the whole text is accepted.
        red = green = blue = 7;
        EXPECT_FALSE(ParseRgb(bad, red, green, blue)) << bad;
        EXPECT_EQ(7, red) << bad;
    }
}

} // namespace

// Only a single ':' marks a port: IPv6 addresses hold several.
TEST(SchemaTest, ServerTextsThatNameAPort) {
    // The number of colons decides, not what stands beside them: "host:" and ":21" hold one and
    // count, "::1" holds two and "fe80::2:21" three.
    struct Case {
        const char* server;
        bool namesPort;
    } cases[] = {{"ftp.example.com:2121", true},
                 {"host:", true},
                 {":21", true},
                 {"ftp.example.com", false},
                 {"::1", false},
                 {"fe80::2:21", false},
                 {"", false},
                 {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.namesPort, ServerNamesPort(c.server)) << (c.server ? c.server : "null");
}

// Ports and modes are taken only as whole numbers in range; empty is 0.
TEST(SchemaTest, ExactNumbersAreWholeAndInRange) {
    struct Case {
        const char* text;
        bool taken;
        int value;
    } cases[] = {{"", true, 0},       {" 2121 ", true, 2121},   {"65535", true, 65535},
                 {"65536", false, 0}, {"-1", false, 0},         {"21x", false, 0},
                 {"0x15", false, 0},  {"99999999999", false, 0}};
    for (const Case& c : cases) {
        // -7 is no valid port, so an output left alone can be told from a parsed 0.
        int port = -7;
        CStr refusal;
        EXPECT_EQ(c.taken, ParsePort(Schema::FTP_PORT, c.text, port, refusal)) << c.text;
        if (c.taken) {
            EXPECT_EQ(c.value, port) << c.text;
            EXPECT_TRUE(refusal.isEmpty());
        } else {
            // A refused text leaves the port untouched, and the message repeats the text as given,
            // for example "FTP_PORT=21x is not a port from 0 to 65535".
            EXPECT_EQ(-7, port) << c.text;
            EXPECT_EQ(std::string("FTP_PORT=") + c.text + " is not a port from 0 to 65535",
                      refusal.c_str());
        }
    }
}
