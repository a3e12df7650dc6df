#include <gtest/gtest.h>

#include <string>

#include "TestFolders.h"
#include "base/DateTime.h"
#include "settings/CCameraSettings.h"
#include "settings/CIniFile.h"

namespace {

const char* const kCamera = "USB Camera   NO.1";

// Loads the settings file text and reads the camera's section.
CCameraSettings Read(const std::string& fileText) {
    // Folder and store end with this call; the settings returned are used after both are gone.
    ProgramFolder home;
    WriteFileBytes(home.file("ombrel.ini"), fileText);
    CIniFile store;
    store.load(home.file("ombrel.ini").c_str());
    CCameraSettings camera;
    camera.load(store, kCamera);
    return camera;
}

// A missing or unreadable time falls back to the current one. Only the date is compared, since the
// time of day has moved on since the load.
void ExpectAboutNow(const SYSTEMTIME& time) {
    SYSTEMTIME now;
    GetLocalTime(now);
    EXPECT_EQ(now.wYear, time.wYear);
    EXPECT_EQ(now.wMonth, time.wMonth);
    EXPECT_EQ(now.wDay, time.wDay);
}

// Another camera's section must not leak in: the threshold stays at its default 12, not 50. The
// time display is on by default while its flag says that nothing was stored.
TEST(CameraSettingsTest, NoSectionKeepsTheCameraAsItIs) {
    CCameraSettings camera = Read("[OTHER   NO.1]\nMOTION_THRESHOLD=50\n");
    EXPECT_FALSE(camera.hasSection);
    EXPECT_FALSE(camera.hasFormat);
    for (bool apply : camera.applyProperty)
        EXPECT_FALSE(apply);
    EXPECT_EQ(12, camera.threshold);
    EXPECT_FALSE(camera.hasPreviewTime);
    EXPECT_TRUE(camera.previewTime);
    EXPECT_FALSE(camera.hasTimeColor);
    EXPECT_EQ(0, camera.startMode);
    ExpectAboutNow(camera.start);
    ExpectAboutNow(camera.stop);
}

TEST(CameraSettingsTest, OnlyThresholdAppliesTheThresholdAndNothingElse) {
    CCameraSettings camera = Read("[USB Camera   NO.1]\nMOTION_THRESHOLD=30\n");
    EXPECT_TRUE(camera.hasSection);
    EXPECT_EQ(30, camera.threshold);
    EXPECT_FALSE(camera.hasFormat);
    for (bool apply : camera.applyProperty)
        EXPECT_FALSE(apply);
    EXPECT_TRUE(camera.previewTime);
}

// The name is passed on without a check that such a scene exists; a missing key gives an empty
// one.
TEST(CameraSettingsTest, TestSceneIsReadAsStored) {
    EXPECT_STREQ(Read("[USB Camera   NO.1]\nTEST_SCENE=person-far\n").testScene.c_str(),
                 "person-far");
    EXPECT_STREQ(Read("[USB Camera   NO.1]\nDETECT=1\n").testScene.c_str(), "");
}

// The detection mode and least region go through the file and back as the
// panel writes them; what is missing or unreadable is the simple mode at 3.
TEST(CameraSettingsTest, DetectModeAndMinAreaRoundTrip) {
    const struct {
        int mode, minArea;     // written; -1: left out
        int modeRead, minRead; // read back
    } rows[] = {{1, 0, 1, 0}, {0, 25, 0, 25}, {-1, -1, 0, 3}, {1, -1, 1, 3}};
    for (const auto& row : rows) {
        ProgramFolder home;
        const std::string path = home.file("ombrel.ini");
        {
            CIniFile store;
            store.load(path.c_str());
            store.setInt(kCamera, Schema::DETECT.key, 0);
            if (row.mode >= 0)
                WriteCameraInt(store, kCamera, Schema::DETECT_MODE, row.mode);
            if (row.minArea >= 0)
                WriteCameraInt(store, kCamera, Schema::MIN_AREA, row.minArea);
            ASSERT_TRUE(store.save(path.c_str()));
        }
        CIniFile again;
        ASSERT_TRUE(again.load(path.c_str()));
        CCameraSettings camera;
        camera.load(again, kCamera);
        EXPECT_EQ(camera.detectMode, row.modeRead) << row.mode << " " << row.minArea;
        EXPECT_EQ(camera.minArea, row.minRead) << row.mode << " " << row.minArea;
    }
    EXPECT_EQ(Read("[USB Camera   NO.1]\nMIN_AREA=x\nDETECT_MODE=?\n").minArea, 3);
}

// Width and height without a rate, or width and rate without a height, are no format: it applies
// whole or not at all.
TEST(CameraSettingsTest, FormatNeedsAllThreeKeys) {
    EXPECT_FALSE(Read("[USB Camera   NO.1]\nIMAGE_WIDTH=640\nIMAGE_HEIGHT=480\n").hasFormat);
    EXPECT_FALSE(Read("[USB Camera   NO.1]\nIMAGE_WIDTH=640\nFRAME_RATE=25\n").hasFormat);
    CCameraSettings camera =
        Read("[USB Camera   NO.1]\nIMAGE_WIDTH=640\nIMAGE_HEIGHT=480\nFRAME_RATE=25\n");
    EXPECT_TRUE(camera.hasFormat);
    EXPECT_EQ(640, camera.width);
    EXPECT_EQ(480, camera.height);
    EXPECT_EQ(25, camera.frameRate);
}

// Only -1 means "leave alone", not every negative number: HUE=-1 at index 2 is skipped, while
// EXPOSURE=-6 at index 10 is applied.
TEST(CameraSettingsTest, PropertiesMinusOneAreNotApplied) {
    CCameraSettings camera =
        Read("[USB Camera   NO.1]\nBRIGHTNESS=128\nHUE=-1\nEXPOSURE=-6\nGAIN=x\n");
    EXPECT_TRUE(camera.applyProperty[0]);
    EXPECT_EQ(128, camera.property[0]);
    EXPECT_FALSE(camera.applyProperty[2]);
    EXPECT_TRUE(camera.applyProperty[10]);
    EXPECT_EQ(-6, camera.property[10]);
    EXPECT_FALSE(camera.applyProperty[9]) << "a value that is no number is missing";
}

// The Auto choice counts only beside a value that is applied; without the
// key the value is applied with manual control, as it always was.
TEST(CameraSettingsTest, AutoChoiceGoesWithAnAppliedValue) {
    struct Case {
        const char* keys;
        bool apply;
        bool automatic;
    } cases[] = {
        {"GAIN=40\n", true, false},
        {"GAIN=40\nGAIN_AUTO=1\n", true, true},
        {"GAIN=40\nGAIN_AUTO=0\n", true, false},
        {"GAIN_AUTO=1\nGAIN=40\n", true, true},
        {"GAIN=-1\nGAIN_AUTO=1\n", false, false},
        {"GAIN_AUTO=1\n", false, false},
        {"GAIN=40\nGAIN_AUTO=x\n", true, false},
        {"GAIN=40\nEXPOSURE_AUTO=1\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        CCameraSettings camera = Read(std::string("[USB Camera   NO.1]\n") + c.keys);
        EXPECT_EQ(c.apply, camera.applyProperty[9]);
        EXPECT_EQ(c.automatic, camera.automatic[9]);
        EXPECT_FALSE(camera.automatic[10]);
    }
}

// PREVIEW_TIME=0 is a stored "off", so the flag is true and the value false. The colour is read as
// red:green:blue, and STOP=soon is no time, so the current one is used.
TEST(CameraSettingsTest, OverlayScheduleAndStartMode) {
    CCameraSettings camera = Read("[USB Camera   NO.1]\nPREVIEW_TIME=0\nTIME_COLOR=0:255:0\n"
                                  "START=2026-12-24 18:30:00\nSTOP=soon\nSTART_MODE=1\n");
    EXPECT_TRUE(camera.hasPreviewTime);
    EXPECT_FALSE(camera.previewTime);
    ASSERT_TRUE(camera.hasTimeColor);
    EXPECT_EQ(0, camera.red);
    EXPECT_EQ(255, camera.green);
    EXPECT_EQ(0, camera.blue);
    EXPECT_EQ(2026, camera.start.wYear);
    EXPECT_EQ(24, camera.start.wDay);
    EXPECT_EQ(18, camera.start.wHour);
    EXPECT_EQ(30, camera.start.wMinute);
    ExpectAboutNow(camera.stop);
    EXPECT_EQ(1, camera.startMode);
}

} // namespace
