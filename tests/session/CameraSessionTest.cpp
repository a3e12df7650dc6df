/*
 * Drives a CCameraSession over one simulated camera and checks its effect on the detector, the
 * recordings, the observer and the log. A test writes settings first and then calls open(),
 * because the camera's section is applied when the device is attached. Messages posted to the
 * session wait until the test calls handleMessages, so the test decides when they take effect.
 * Events collects the observer's calls and g_boxes the error texts, and both are compared with
 * what the operator should have been told.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestFolders.h"
#include "TestLog.h"
#include "WaitUntil.h"
#include "base/CLockedList.h"
#include "base/DateTime.h"
#include "base/ErrorBox.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/testcam/CTestCamera.h"
#include "motion/CMotionAlarm.h"
#include "motion/CZoneMask.h"
#include "record/CRecordSchedule.h"
#include "record/CompressorCatalog.h"
#include "record/IMessageSink.h"
#include "session/CCameraSession.h"
#include "session/CProgramCore.h"
#include "session/ISessionObserver.h"
#include "settings/SettingsSchema.h"

namespace {

constexpr const char* kCamera = "Test camera   NO.1";

std::vector<std::string> g_boxes; // texts the session would show, this thread only

// Joins caption and text as "Error: ...", the form the tests compare. The list has no lock, so the
// boxes must come on the test's thread.
void CatchBox(const char* text, const char* caption) {
    g_boxes.push_back(std::string(caption) + ": " + text);
}

// Keeps the calls as words in their order, so comparing the whole list also catches a call too
// many or in the wrong place.
struct Events : ISessionObserver {
    std::vector<std::string> seen;
    void recordingChanged(bool recording) override {
        seen.push_back(recording ? "recording" : "not recording");
    }
    void scheduleChanged(bool busy) override { seen.push_back(busy ? "busy" : "idle"); }
    void connectionChanged(bool connected) override { seen.push_back(connected ? "back" : "lost"); }
};

// One test camera in a session owned by the test's thread, as a window or
// the headless runner owns it; the store is the program's own.
class CameraSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The count is set before the devices are listed, so that the search below can find the
        // test camera by name.
        CCaptureService::setTestCameraCount(1);
        CCaptureDevice::enumerateDevices(m_devices);
        for (int i = 0; i < m_devices.count(); ++i)
            if (static_cast<CCameraEntry*>(m_devices.at(i))->name.equals(kCamera))
                m_index = i;
        // A fatal failure in SetUp keeps the test body from running, so open() is not reached with
        // an index of -1.
        ASSERT_GE(m_index, 0);
        // Recordings go below this test's own folder, so counting the files there sees no other
        // test's recordings.
        m_core.settings().setString(Schema::AVI.section, Schema::AVI.key,
                                    m_folder.file("AVI").c_str());
        m_core.loadPanelValues(ListedCompressorDescriptions());
        SetErrorBoxHandler(&CatchBox);
        g_boxes.clear();
    }
    // The session goes first: it was built on an entry of m_devices and reports to m_events. The
    // box handler stays until then, so an error shown while closing is still caught.
    void TearDown() override {
        m_session.reset();
        SetErrorBoxHandler(nullptr);
        m_devices.clear(true);
    }

    // Writes into the section named after the camera. Call it before open() for the value to count
    // at attach.
    void section(const char* key, int value) { m_core.settings().setInt(kCamera, key, value); }

    // Evaluates the new session before reset() destroys an old one, so two would exist for a
    // moment; the loops below therefore reset m_session at the end of each pass.
    bool open() {
        m_session.reset(new CCameraSession(static_cast<CCameraEntry*>(m_devices.at(m_index)),
                                           m_core.sessionLinks(), &CameraSessionTest::wake, this));
        // Set before attach, so the observer also hears what happens during it.
        m_session->setObserver(&m_events);
        // Until attach the device belongs to this function, which is why a failed open deletes it
        // here.
        CCaptureDevice* device = new CCaptureDevice;
        if (!device->open(m_index)) {
            delete device;
            return false;
        }
        return m_session->attach(device, nullptr);
    }

    // Counts the call and handles nothing, which leaves the message waiting for the test. The
    // counter is atomic, so a call from another thread is counted correctly too.
    static void wake(void* self) { ++static_cast<CameraSessionTest*>(self)->m_wakes; }

    // Members are built in this order and destroyed in reverse: the program folder is in place
    // before m_core exists and outlives it. m_events and m_wakes would go before m_session, but
    // TearDown has ended the session by then.
    ProgramFolder m_folder;
    CProgramCore m_core;
    CLockedList m_devices{true};
    int m_index = -1;
    std::unique_ptr<CCameraSession> m_session;
    Events m_events;
    std::atomic<int> m_wakes{0};
};

// Full paths of the files ending in lower-case ".avi". The size check keeps the subtraction from
// wrapping on short names and leaves out a file called just ".avi".
std::vector<std::string> Avis(const std::string& folder) {
    std::vector<std::string> avis;
    for (const std::string& name : ListFolder(folder))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".avi") == 0)
            avis.push_back(folder + "/" + name);
    return avis;
}

} // namespace

// What the camera's section holds is what the camera does once attached,
// with no window about.
TEST_F(CameraSessionTest, StoredSectionIsAppliedAtAttach) {
    // One ignored zone, stored as text and expected back as an equal mask, which tests the round
    // trip through the settings.
    CZoneMask corner;
    corner.setIgnored(0, 0, true);
    const std::string cornerText = corner.toText().c_str();
    struct Case {
        const char* name;
        int detect;
        int threshold;
        int startMode;
        std::string mask;
        bool detecting;
        CZoneMask zones;
        bool maskLogged; // an unreadable mask says so
        int detectMode;  // stored
        DetectMode mode; // the detector's
        int minArea;     // stored
        int minAreaUsed; // the detector's, clamped
    };
    // The last row holds values outside the normal ones: DETECT 2 still counts as on, mode 7 falls
    // back to Simple, area -4 becomes 0, and the unreadable mask leaves no zone ignored.
    const Case cases[] = {
        {"DETECT=1", 1, 40, 1, cornerText, true, corner, false, 1, DetectMode::Adaptive, 0, 0},
        {"DETECT=0", 0, 35, 1, "", false, CZoneMask(), false, 0, DetectMode::Simple, 25, 25},
        {"DETECT=2", 2, 20, 0, "corner", true, CZoneMask(), true, 7, DetectMode::Simple, -4, 0},
    };
    for (const Case& c : cases) {
        section(Schema::DETECT.key, c.detect);
        section(Schema::DETECT_MODE.key, c.detectMode);
        section(Schema::MIN_AREA.key, c.minArea);
        section(Schema::MOTION_THRESHOLD.key, c.threshold);
        section(Schema::START_MODE.key, c.startMode);
        m_core.settings().setString(kCamera, Schema::MASK, c.mask.c_str());
        // Taken before open(), so that only lines written from this attach on are searched.
        const size_t logMark = LogSize();
        ASSERT_TRUE(open()) << c.name;
        EXPECT_EQ(m_session->device()->detectorEnabled(), c.detecting) << c.name;
        EXPECT_EQ(m_session->motion()->threshold(), c.threshold) << c.name;
        EXPECT_EQ(m_session->startMode(), c.startMode) << c.name;
        EXPECT_EQ(m_session->motion()->zoneMask(), c.zones) << c.name;
        EXPECT_EQ(m_session->motion()->mode(), c.mode) << c.name;
        EXPECT_EQ(m_session->motion()->minArea(), c.minAreaUsed) << c.name;
        // Compares both ways: a readable or empty mask must not produce the line either.
        EXPECT_EQ(c.maskLogged, LogSince(logMark).find("Zones of camera " + std::string(kCamera) +
                                                       " unreadable") != std::string::npos)
            << c.name;
        m_session.reset();
    }
}

// A test camera shows the scene its section names; a name it does not know
// leaves the standard picture and says why in the log.
TEST_F(CameraSessionTest, TestSceneOfTheSectionIsShown) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"car", "car"}, {"noise-8", "noise-8"}, {"no-such-scene", ""}, {"", ""}};
    for (const auto& c : cases) {
        m_core.settings().setString(kCamera, Schema::TEST_SCENE, c.stored);
        const size_t mark = LogSize();
        ASSERT_TRUE(open()) << c.stored;
        ASSERT_NE(m_session->device()->testCamera(), nullptr);
        EXPECT_STREQ(m_session->device()->testCamera()->labelledSceneName().c_str(), c.shown);
        const bool told =
            LogSince(mark).find("TEST_SCENE no-such-scene is no scene") != std::string::npos;
        // Only the unknown name is reported; an empty one gives the standard picture silently.
        EXPECT_EQ(told, !strcmp(c.stored, "no-such-scene")) << LogSince(mark);
        m_session.reset();
    }
}

// While the stream is lost the detector rests, and it starts again from a
// frame after the gap, never from the last one before it; what the operator
// chose meanwhile holds when the stream is back.
TEST_F(CameraSessionTest, DetectionPausesWhileTheStreamIsLostAndResumesAfter) {
    enum class During { Nothing, SwitchOn, SwitchOff };
    struct Case {
        const char* name;
        int detect; // before the gap
        During during;
        bool detectingAfter;
    };
    const Case cases[] = {
        {"detecting, left alone", 1, During::Nothing, true},
        {"detecting, switched off in the gap", 1, During::SwitchOff, false},
        {"not detecting, switched on in the gap", 0, During::SwitchOn, true},
        {"not detecting, left alone", 0, During::Nothing, false},
    };
    // This thread owns the session, so nobody else takes its messages; they are handled before
    // each check of the condition.
    const auto handleUntil = [&](const std::function<bool()>& done) {
        return WaitUntil([&] {
            m_session->handleMessages();
            return done();
        });
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(open()) << c.name;
        // m_events outlives the sessions, so the "lost" and "back" of the pass before have to go.
        m_events.seen.clear();
        CCaptureDevice* device = m_session->device();
        CTestCamera* camera = device->testCamera();
        BITMAPINFOHEADER header;
        int32_t fps;
        ASSERT_TRUE(device->getFormat(header, fps));
        camera->setFrameSequence({std::vector<uint8_t>(header.biSizeImage, 0)});
        // Waits until more than five further frames have passed, so the still all-zero picture has
        // replaced the moving scene before detection is switched.
        const uint64_t before = device->counters().processed.load();
        ASSERT_TRUE(WaitUntil([&] { return device->counters().processed.load() > before + 5; }));
        ASSERT_TRUE(m_session->switchDetection(c.detect != 0)) << c.name;
        // Gives a running detector time to work on the still picture, so there is an old frame it
        // could wrongly keep.
        SleepMs(300);

        camera->setStreamLost(true);
        ASSERT_TRUE(handleUntil([&] { return !m_session->isConnected(); })) << c.name;
        EXPECT_FALSE(device->detectorEnabled()) << c.name;
        // The detector is off in all four rows; the pause flag tells a detector that was running
        // from one the operator had off.
        EXPECT_EQ(m_session->detectionPaused(), c.detect != 0) << c.name;
        // A switch in the gap succeeds but is only remembered: the detector must stay off until
        // the stream returns.
        if (c.during != During::Nothing) {
            EXPECT_TRUE(m_session->switchDetection(c.during == During::SwitchOn)) << c.name;
        }
        EXPECT_FALSE(device->detectorEnabled()) << c.name;
        // Back, but without a new frame yet: a detector that took the stale
        // frame as its reference would have compared it.
        camera->setFrameSequence({});
        // Read while the detector is off, so the number can not move before the stream returns.
        const uint64_t compared = m_session->motion()->comparisons();
        camera->setStreamLost(false);
        ASSERT_TRUE(handleUntil([&] { return m_session->isConnected(); })) << c.name;
        EXPECT_EQ(device->detectorEnabled(), c.detectingAfter) << c.name;
        EXPECT_FALSE(m_session->detectionPaused()) << c.name;
        // The camera is connected but delivers no new frame, so even a detector that is on again
        // has nothing to compare.
        SleepMs(600);
        EXPECT_EQ(m_session->motion()->comparisons(), compared) << c.name;
        // A wholly other picture after the gap is no motion.
        camera->setFrameSequence({std::vector<uint8_t>(header.biSizeImage, 200)});
        // Four comparisons show that the detector really runs on the new picture. Against the old
        // all-zero frame, the jump to 200 would have shown up as motion.
        if (c.detectingAfter) {
            EXPECT_TRUE(WaitUntil([&] {
                return m_session->motion()->comparisons() >= compared + 4;
            })) << c.name;
        }
        EXPECT_EQ(m_session->motion()->motionFramesPosted(), 0u) << c.name;
        EXPECT_FALSE(m_session->motion()->inMotion()) << c.name;
        // Switching detection in the gap adds no event of its own.
        EXPECT_EQ(m_events.seen, (std::vector<std::string>{"lost", "back"})) << c.name;
        EXPECT_EQ(device->counters().reconnects.load(), 1u) << c.name;
        m_session.reset();
    }
}

// The schedule's messages wait in the mailbox until the owner's thread takes
// them; then the recording starts and stops and the owner hears of each step.
TEST_F(CameraSessionTest, ScheduleMessagesRunOnTheOwnersThread) {
    ASSERT_TRUE(open());
    // The first value selects the step: 0 starts the recording here and 1 stops it further down.
    m_session->postMessage(MSG_SCHEDULE_RECORD, 0, 0);
    // One post gives one wake, yet the checks after it show that nothing has been handled.
    EXPECT_EQ(m_wakes.load(), 1);
    EXPECT_EQ(m_session->scheduleMessages(), 0u);
    EXPECT_FALSE(m_session->device()->isRecording());
    m_session->handleMessages();
    ASSERT_TRUE(m_session->device()->isRecording()) << (g_boxes.empty() ? "" : g_boxes[0]);
    EXPECT_EQ(m_events.seen, (std::vector<std::string>{"recording", "busy"}));
    // Lets the camera run on before the stop, so that the file holds enough frames for the count
    // at the end.
    ASSERT_TRUE(WaitUntil([&] { return m_session->device()->counters().processed.load() > 20; }));
    m_session->postMessage(MSG_SCHEDULE_RECORD, 1, 0);
    m_session->handleMessages();
    EXPECT_FALSE(m_session->device()->isRecording());
    EXPECT_EQ(m_events.seen,
              (std::vector<std::string>{"recording", "busy", "not recording", "idle"}));
    EXPECT_EQ(m_session->scheduleMessages(), 2u);
    const std::vector<std::string> avis = Avis(m_folder.file("AVI"));
    ASSERT_EQ(avis.size(), 1u);
    int status = -1;
    // Decodes the whole file, so a damaged one shows as well. The output is a bare number; without
    // one atoi gives 0 and the last check fails.
    const std::string frames = RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
        "-of csv=p=0 '" +
            avis[0] + "'",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_GT(std::atoi(frames.c_str()), 10);
}

// A recording that cannot start is told to the operator (a message box, or
// the headless runner's output) and leaves the schedule group free.
TEST_F(CameraSessionTest, UnwritableFolderIsToldAndNothingRecords) {
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    ASSERT_TRUE(WriteFileBytes(m_folder.file("plain"), "x"));
    const std::string folder = m_folder.file("plain") + "/AVI";
    m_core.settings().setString(Schema::AVI.section, Schema::AVI.key, folder.c_str());
    ASSERT_TRUE(open());
    EXPECT_FALSE(m_session->toggleRecording());
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0],
              "Error: The directory " + folder + " for saving AVI files can not be created");
    EXPECT_FALSE(m_session->device()->isRecording());
    // Neither "recording" nor "busy" may appear, not even briefly.
    EXPECT_TRUE(m_events.seen.empty());
}

// Closing the session while its schedule waits ends the schedule first and
// says why in the log.
TEST_F(CameraSessionTest, ClosingEndsAnArmedSchedule) {
    ASSERT_TRUE(open());
    SYSTEMTIME start, stop;
    GetLocalTime(start);
    // Start lies a year ahead and stop a year after it, so the schedule is still waiting when the
    // session closes.
    start.wYear += 1;
    stop = start;
    stop.wYear += 1;
    m_session->setScheduleStart(start);
    m_session->setScheduleStop(stop);
    ASSERT_TRUE(m_session->armSchedule());
    // Has to come before the reset, since closing the session is what writes the reason to the
    // log.
    m_session->setCloseReason("the program ends");
    m_session.reset();
    EXPECT_NE(LogText().find("Recording schedule of camera Test camera   NO.1 cancelled, the "
                             "program ends"),
              std::string::npos);
}
