#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestFolders.h"
#include "TestLog.h"
#include "WaitUntil.h"
#include "base/CLockedList.h"
#include "base/ErrorBox.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/CVideoFrame.h"
#include "capture/testcam/CTestCamera.h"
#include "record/CompressorCatalog.h"
#include "session/CCameraSession.h"
#include "session/CProgramCore.h"
#include "session/CSessionDirectory.h"
#include "settings/SettingsSchema.h"

namespace {

void IgnoreBox(const char*, const char*) {}

// What a listener heard, in order, as one line per call.
class Heard : public ISessionDirectoryListener {
  public:
    void cameraAdded(const CameraState& s) override { note("added " + line(s)); }
    void cameraChanged(const CameraState& s) override { note("changed " + line(s)); }
    void cameraRemoved(const CameraState& s) override { note("removed " + line(s)); }
    void eventStarted(const CameraEvent& e) override {
        note("started " + e.camera);
        std::lock_guard<std::mutex> lock(m_lock);
        m_started = e;
    }
    void eventEnded(const CameraEvent& e) override {
        note("ended " + e.camera);
        std::lock_guard<std::mutex> lock(m_lock);
        m_ended = e;
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    bool has(const std::string& text) const {
        for (const std::string& l : lines())
            if (l == text)
                return true;
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.clear();
    }
    CameraEvent started() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_started;
    }
    CameraEvent ended() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ended;
    }

    // "<index> <name> c<connected> d<detecting> m<motion> r<recording>"
    static std::string line(const CameraState& s) {
        return std::to_string(s.index) + " " + s.name + " c" + std::to_string(s.connected) + " d" +
               std::to_string(s.detecting) + " m" + std::to_string(s.motion) + " r" +
               std::to_string(s.recording);
    }

  private:
    void note(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(text);
    }
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines; // guarded by m_lock
    CameraEvent m_started, m_ended;   // guarded by m_lock
};

// Two test cameras in sessions owned by the test's thread, which drains
// their mailboxes as a window or the headless runner would.
class SessionDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CCaptureService::setTestCameraCount(2);
        CCaptureDevice::enumerateDevices(m_devices);
        m_core.settings().setString(Schema::AVI.section, Schema::AVI.key,
                                    m_folder.file("AVI").c_str());
        m_core.settings().setString(Schema::PIC.section, Schema::PIC.key,
                                    m_folder.file("PIC").c_str());
        m_core.loadPanelValues(ListedCompressorDescriptions());
        m_core.panelValues().set(Schema::SAVE_AVI, 0);
        m_core.panelValues().set(Schema::PLAY_SOUND, 0);
        m_core.panelValues().set(Schema::DURATION, 0);
        SetErrorBoxHandler(&IgnoreBox);
    }
    void TearDown() override {
        m_sessions.clear();
        m_core.directory().removeListener(&m_heard);
        SetErrorBoxHandler(nullptr);
        m_devices.clear(true);
    }

    CCameraSession* open(int n) {
        const std::string name = "Test camera   NO." + std::to_string(n + 1);
        for (int i = 0; i < m_devices.count(); ++i) {
            CCameraEntry* entry = static_cast<CCameraEntry*>(m_devices.at(i));
            if (!entry->name.equals(name.c_str()))
                continue;
            m_sessions.emplace_back(new CCameraSession(entry, m_core.sessionLinks(),
                                                       &SessionDirectoryTest::wake, this));
            CCaptureDevice* device = new CCaptureDevice;
            if (!device->open(i)) {
                delete device;
                return nullptr;
            }
            return m_sessions.back()->attach(device, nullptr) ? m_sessions.back().get() : nullptr;
        }
        return nullptr;
    }

    static void wake(void* self) { ++static_cast<SessionDirectoryTest*>(self)->m_wakes; }

    ProgramFolder m_folder;
    CProgramCore m_core;
    CLockedList m_devices{true};
    std::vector<std::unique_ptr<CCameraSession>> m_sessions;
    Heard m_heard;
    std::atomic<int> m_wakes{0};
};

const std::string kOne = "Test camera   NO.1";
const std::string kTwo = "Test camera   NO.2";

} // namespace

// Cameras are there from their attach until their session ends, each with an
// index of its own that no later camera is given; a listener that comes late
// still hears of those already open.
TEST_F(SessionDirectoryTest, CamerasAreListedWhileTheirSessionLives) {
    ASSERT_NE(open(0), nullptr);
    m_core.directory().addListener(&m_heard);
    ASSERT_NE(open(1), nullptr);
    std::vector<CameraState> listed = m_core.directory().cameras();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(Heard::line(listed[0]), "0 " + kOne + " c1 d0 m0 r0");
    EXPECT_EQ(Heard::line(listed[1]), "1 " + kTwo + " c1 d0 m0 r0");
    m_sessions.erase(m_sessions.begin());
    listed = m_core.directory().cameras();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].index, 1);
    EXPECT_FALSE(m_core.directory().command(0, RemoteCommand::DetectionOn));
    ASSERT_NE(open(0), nullptr);
    EXPECT_EQ(m_core.directory().cameras().back().index, 2);
    EXPECT_EQ(m_heard.lines(), (std::vector<std::string>{"added 0 " + kOne + " c1 d0 m0 r0",
                                                         "added 1 " + kTwo + " c1 d0 m0 r0",
                                                         "removed 0 " + kOne + " c1 d0 m0 r0",
                                                         "added 2 " + kOne + " c1 d0 m0 r0"}));
    EXPECT_TRUE(WaitUntil([&] { return m_core.directory().cameras()[0].fps > 0; }));
}

// A command posted from another thread waits for the owner's thread, which
// carries it out and tells the listener what changed; a command that asks
// for what already is changes nothing.
TEST_F(SessionDirectoryTest, CommandsFromAnyThreadRunOnTheOwnersThread) {
    CCameraSession* session = open(0);
    ASSERT_NE(session, nullptr);
    open(1);
    m_core.directory().addListener(&m_heard);
    const struct {
        RemoteCommand what;
        const char* state; // afterwards
        bool told;         // the listener heard of a change
    } steps[] = {
        {RemoteCommand::DetectionOn, "c1 d1 m0 r0", true},
        {RemoteCommand::DetectionOn, "c1 d1 m0 r0", false},
        {RemoteCommand::RecordingStart, "c1 d1 m0 r1", true},
        {RemoteCommand::RecordingStart, "c1 d1 m0 r1", false},
        {RemoteCommand::RecordingStop, "c1 d1 m0 r0", true},
        {RemoteCommand::DetectionOff, "c1 d0 m0 r0", true},
        {RemoteCommand::RecordingStop, "c1 d0 m0 r0", false},
    };
    std::string before = "0 " + kOne + " c1 d0 m0 r0";
    for (const auto& step : steps) {
        m_heard.clear();
        const int wakes = m_wakes.load();
        bool posted = false;
        std::thread([&] { posted = m_core.directory().command(0, step.what); }).join();
        ASSERT_TRUE(posted);
        EXPECT_EQ(m_wakes.load(), wakes + 1);
        EXPECT_EQ(Heard::line(m_core.directory().cameras()[0]), before);
        EXPECT_TRUE(m_heard.lines().empty());
        session->handleMessages();
        const std::string expected = "0 " + kOne + " " + step.state;
        EXPECT_EQ(Heard::line(m_core.directory().cameras()[0]), expected);
        EXPECT_EQ(m_heard.lines(), step.told ? std::vector<std::string>{"changed " + expected}
                                             : std::vector<std::string>{});
        EXPECT_EQ(Heard::line(m_core.directory().cameras()[1]), "1 " + kTwo + " c1 d0 m0 r0");
        before = expected;
    }
    // The choice is kept for the camera's next opening.
    int stored = -1;
    ASSERT_TRUE(m_core.settings().getInt(kOne.c_str(), Schema::DETECT.key, -1, stored));
    EXPECT_EQ(stored, 0);
    EXPECT_FALSE(m_core.directory().command(7, RemoteCommand::Snapshot));
}

// A snapshot from afar lands in the picture folder as a JPEG named as the
// snapshot dialog proposes; without a folder to write in the operator is told.
TEST_F(SessionDirectoryTest, SnapshotFromAfarIsSavedInThePictureFolder) {
    CCameraSession* session = open(0);
    ASSERT_NE(session, nullptr);
    const std::string folder = m_folder.file("PIC");
    ASSERT_TRUE(m_core.directory().command(0, RemoteCommand::Snapshot));
    const size_t mark = LogSize();
    session->handleMessages();
    const std::vector<std::string> files = ListFolder(folder);
    ASSERT_EQ(files.size(), 1u) << LogSince(mark);
    EXPECT_EQ(files[0].rfind(kOne + " ", 0), 0u) << files[0];
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".jpg");
    const std::string bytes = ReadFileBytes(folder + "/" + files[0]);
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_NE(LogSince(mark).find("Snapshot of camera " + kOne + " saved as"), std::string::npos);

    m_core.panelValues().set(Schema::PIC, "");
    ASSERT_TRUE(m_core.directory().command(0, RemoteCommand::Snapshot));
    const size_t failMark = LogSize();
    session->handleMessages();
    EXPECT_NE(
        LogSince(failMark).find("Snapshot of camera " + kOne + " failed: no picture folder is set"),
        std::string::npos);
}

// An event is heard from its camera's alarm: its start with the first frame
// as a JPEG and the motion state on, its end with the pictures it saved and
// the motion state off again.
TEST_F(SessionDirectoryTest, MotionEventsReachTheListener) {
    // Slow enough for the detector's pacing to sample every frame.
    constexpr int32_t kWidth = 160, kHeight = 120;
    m_core.settings().setInt(kOne.c_str(), Schema::IMAGE_WIDTH.key, kWidth);
    m_core.settings().setInt(kOne.c_str(), Schema::IMAGE_HEIGHT.key, kHeight);
    m_core.settings().setInt(kOne.c_str(), Schema::FRAME_RATE.key, 5);
    CCameraSession* session = open(0);
    ASSERT_NE(session, nullptr);
    m_core.directory().addListener(&m_heard);
    CTestCamera* camera = session->device()->testCamera();
    camera->setScene(TestSceneMode::Still);
    ASSERT_TRUE(session->switchDetection(true));
    std::vector<std::vector<uint8_t>> frames;
    for (uint8_t level : {0, 0, 0, 80, 160, 240, 240, 240})
        frames.emplace_back(static_cast<size_t>(kWidth * kHeight * 3), level);
    camera->setFrameSequence(std::move(frames));
    ASSERT_TRUE(WaitUntil([&] { return m_heard.has("ended " + kOne); }));
    const std::vector<std::string> lines = m_heard.lines();
    const std::vector<std::string> expected = {"added 0 " + kOne + " c1 d0 m0 r0",
                                               "changed 0 " + kOne + " c1 d1 m0 r0",
                                               "changed 0 " + kOne + " c1 d1 m1 r0",
                                               "started " + kOne,
                                               "ended " + kOne,
                                               "changed 0 " + kOne + " c1 d1 m0 r0"};
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    const CameraEvent started = m_heard.started(), ended = m_heard.ended();
    EXPECT_EQ(started.index, 0);
    ASSERT_NE(started.firstJpeg, nullptr);
    ASSERT_GT(started.firstJpeg->size(), 2u);
    EXPECT_EQ((*started.firstJpeg)[0], 0xFF);
    EXPECT_EQ((*started.firstJpeg)[1], 0xD8);
    EXPECT_EQ(started.firstPicture.rfind(m_folder.file("PIC") + "/Motion-", 0), 0u);
    EXPECT_GT(ended.largestChange_pct, 0);
    EXPECT_GE(ended.frames, 1);
    EXPECT_EQ(ended.start.wMinute, started.start.wMinute);
    EXPECT_NE(ended.end.wYear, 0);
    ASSERT_FALSE(ended.files.empty());
    EXPECT_EQ(ended.files[0], started.firstPicture);
}

// A frame asked for from another thread comes whole, at the camera's size,
// once the camera has answered; never from a camera that has left.
TEST_F(SessionDirectoryTest, AFrameAskedForFromAfarComesWhole) {
    ASSERT_NE(open(0), nullptr);
    CSessionDirectory& directory = m_core.directory();
    CVideoFrame frame;
    EXPECT_FALSE(directory.askFrame(5));
    EXPECT_FALSE(directory.takeAskedFrame(5, frame));
    bool taken = false;
    std::thread([&] {
        ASSERT_TRUE(directory.askFrame(0));
        taken = WaitUntil([&] { return directory.takeAskedFrame(0, frame); });
    }).join();
    ASSERT_TRUE(taken);
    BITMAPINFOHEADER header;
    int32_t fps = 0;
    ASSERT_TRUE(m_sessions[0]->device()->getFormat(header, fps));
    EXPECT_EQ(frame.header.biWidth, header.biWidth);
    EXPECT_EQ(frame.header.biHeight, header.biHeight);
    EXPECT_GE(frame.pixels.length(), header.biWidth * std::abs(header.biHeight) * 3);
    EXPECT_TRUE(directory.askFrame(0));
    m_sessions.clear();
    EXPECT_FALSE(directory.askFrame(0));
    EXPECT_FALSE(directory.takeAskedFrame(0, frame));
}
