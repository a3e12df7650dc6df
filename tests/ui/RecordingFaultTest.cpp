#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "SmallDisk.h"
#include "UiHarness.h"
#include "capture/CCaptureDevice.h"
#include "capture/testcam/CTestCamera.h"
#include "record/CRecordSchedule.h"
#include "record/RecordingName.h"
#include "ui/CCapView.h"
#include "ui/CSettingTab.h"

using namespace FX;

namespace {

class RecordingFaultTest : public MainWindowTest {
  protected:
    CCapView* openCamera(const std::string& settingsText = "") {
        startProgram(1, settingsText.empty() ? nullptr : settingsText.c_str());
        command(CMainWnd::ID_NEW_CAMERA);
        return cameraWindows().at(0);
    }
    std::string aviFolder() const { return m_home + "/AVI"; }
    std::vector<std::string> recordings(const std::string& folder) {
        std::vector<std::string> names;
        const std::string listing = RunCommand("ls '" + folder + "' 2>/dev/null");
        size_t start = 0;
        for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1)
            names.push_back(folder + "/" + listing.substr(start, end - start));
        return names;
    }
    static int decodedFrames(const std::string& path) {
        const auto rows =
            Ffprobe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", path);
        return rows.size() == 1 && !rows[0].empty() ? ToNumber(rows[0][0]) : -1;
    }
    // Local time seconds_from_now ahead, as the date-time pickers give it.
    static SYSTEMTIME localIn(int seconds_from_now) {
        const time_t when = time(nullptr) + seconds_from_now;
        tm local;
        localtime_r(&when, &local);
        return MakeLocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec);
    }
    bool record() {
        command(CMainWnd::ID_RECORD, m_main->recordButton());
        return cameraWindows().at(0)->device()->isRecording();
    }
};

} // namespace

// The disk fills up during a recording: it ends by itself with the file
// playing every frame written, the operator is told why and the title says
// it no longer records; the next record command on the full disk is
// refused with the reason and leaves no file.
TEST_F(RecordingFaultTest, FullDiskEndsTheRecordingAndTellsTheOperator) {
    const std::string folder = m_home + "/small";
    SmallDisk disk(folder);
    ASSERT_TRUE(disk.mounted) << "a 1 MiB tmpfs can not be mounted at " << folder;
    CCapView* view = openCamera("[DIRECTORY]\r\nAVI=" + folder +
                                "\r\n[CODEC]\r\nDRIVER=HuffYUV lossless video\r\n");
    ASSERT_TRUE(record());
    ASSERT_TRUE(RunUntil([&] { return !m_messages.empty(); }))
        << RunCommand("ls -l '" + folder + "'; df " + folder);
    EXPECT_FALSE(view->device()->isRecording());
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1");
    EXPECT_TRUE(m_main->controlPanel()->scheduleGroupEnabled());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].caption, "Error");
    EXPECT_EQ(m_messages[0].kind, CMainWnd::MessageKind::Error);
    const std::vector<std::string> files = recordings(folder);
    ASSERT_EQ(files.size(), 1u);
    const int frames = decodedFrames(files[0]);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(m_messages[0].text, "The recording was stopped: AVI file\n" + files[0] +
                                      "\ncan not be written (No space left on device).\n\n"
                                      "The file holds the " +
                                      std::to_string(frames) + " frames recorded before.");

    m_messages.clear();
    EXPECT_FALSE(record());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text.rfind("AVI file\n" + folder + "/Test camera   NO.1 ", 0), 0u)
        << m_messages[0].text;
    EXPECT_NE(m_messages[0].text.find("\ncan not be written (No space left on device)"),
              std::string::npos)
        << m_messages[0].text;
    EXPECT_EQ(recordings(folder), files);
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1");
}

// A scheduled recording on a disk that comes under its free-space floor,
// with nothing of ours to delete: the recording stops before the disk is
// full, the file plays, the title and the log say why, and the schedule is
// over so that it does not start the recording again.
TEST_F(RecordingFaultTest, DiskUnderItsFloorStopsTheScheduledRecordingForGood) {
    const std::string folder = m_home + "/small";
    SmallDisk disk(folder, "8m");
    if (!disk.mounted)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    CCapView* view = openCamera("[DIRECTORY]\r\nAVI=" + folder + "\r\n");
    view->setScheduleStart(localIn(1));
    view->setScheduleStop(localIn(600));
    ASSERT_TRUE(view->armSchedule());
    ASSERT_TRUE(RunUntil([&] { return view->device()->isRecording(); }));
    const size_t mark = LogSize();
    // What the floor leaves: 2 % of 8 MiB; a foreign file takes all but half of it.
    const long long leave = 8ll * 1024 * 1024 / 50 / 2;
    RunCommand("avail=$(df -B1 --output=avail '" + folder + "' | tail -1); head -c $((avail - " +
               std::to_string(leave) + ")) /dev/zero > '" + folder + "/filler'");
    ASSERT_TRUE(RunUntil([&] { return !m_messages.empty(); }, 20000));
    EXPECT_FALSE(view->device()->isRecording());
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1, disk full");
    EXPECT_FALSE(view->schedule()->isArmed());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].text.find("is almost full"), std::string::npos) << m_messages[0].text;
    std::vector<std::string> files = recordings(folder);
    files.erase(std::remove(files.begin(), files.end(), folder + "/filler"), files.end());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(decodedFrames(files[0]), 0);
    const std::string log = LogSince(mark);
    EXPECT_NE(log.find("Retention: the disk of " + folder), std::string::npos) << log;
    EXPECT_NE(log.find("Recording stopped: " + files[0]), std::string::npos) << log;
    EXPECT_NE(log.find("(its disk is almost full and nothing of ours is left to delete)"),
              std::string::npos)
        << log;
    RunFor(1500);
    EXPECT_FALSE(view->device()->isRecording());
    EXPECT_EQ(recordings(folder).size(), 2u);
}

// A recording whose file comes close to its index limit goes on in files
// of the same naming rule, each opening with a key frame; the operator
// sees nothing but the recording go on.
TEST_F(RecordingFaultTest, LongRecordingGoesOnInTheNextFiles) {
    CCapView* view = openCamera();
    AviWriterLimits limits;
    limits.index = {5, 16, 64};
    ASSERT_TRUE(view->device()->setRecordingLimits(limits));
    ASSERT_TRUE(record());
    ASSERT_TRUE(RunUntil([&] { return recordings(aviFolder()).size() >= 3; }));
    EXPECT_TRUE(view->device()->isRecording());
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1, recording...");
    EXPECT_FALSE(record());
    EXPECT_TRUE(m_messages.empty());
    const std::vector<std::string> files = recordings(aviFolder());
    for (const std::string& file : files) {
        EXPECT_EQ(file.rfind(aviFolder() + "/Test camera   NO.1 ", 0), 0u) << file;
        EXPECT_EQ(file.size(), (aviFolder() + "/Test camera   NO.1 07-04-130509.avi").size());
        EXPECT_GT(decodedFrames(file), 0) << file;
        const auto first =
            Ffprobe("-select_streams v:0 -read_intervals %+#1 -show_entries packet=flags", file);
        ASSERT_FALSE(first.empty()) << file;
        EXPECT_EQ(first[0][0], "K_") << file;
    }
}

// Restarting within the same second never overwrites a recording: the new
// one waits for the name of a later second.
TEST_F(RecordingFaultTest, RestartWithinASecondKeepsEveryRecording) {
    openCamera();
    RunCommand("mkdir -p '" + aviFolder() + "'");
    std::vector<std::string> taken;
    for (int second = 0; second < 2; ++second) {
        const SYSTEMTIME at = localIn(second);
        taken.push_back(aviFolder() + "/Test camera   NO.1 " + RecordingTimePart(at).c_str());
        std::ofstream(taken.back()) << "keep";
    }
    ASSERT_TRUE(record());
    EXPECT_FALSE(record());
    ASSERT_TRUE(record());
    EXPECT_FALSE(record());
    EXPECT_TRUE(m_messages.empty());
    const std::vector<std::string> files = recordings(aviFolder());
    EXPECT_EQ(files.size(), 4u);
    for (const std::string& file : taken)
        EXPECT_EQ(ReadFileBytes(file).size(), 4u) << file;
}

// The same through a write that fails at once (an I/O error): nothing was
// recorded, so no file stays behind.
TEST_F(RecordingFaultTest, WriteErrorOnTheFirstFrameLeavesNoFile) {
    CCapView* view = openCamera();
    CWriteFaults faults(CWriteFaults::IoError, 2);
    view->device()->setRecordingWriteFaults(&faults);
    ASSERT_TRUE(record());
    ASSERT_TRUE(RunUntil([&] { return !m_messages.empty(); }));
    EXPECT_FALSE(view->device()->isRecording());
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].text.find("(Input/output error).\n\nNothing was recorded; the file "
                                      "is removed."),
              std::string::npos)
        << m_messages[0].text;
    EXPECT_TRUE(recordings(aviFolder()).empty());
    view->device()->setRecordingWriteFaults(nullptr);
}

// Frame sizes the compressor cannot make are refused with the reason; no
// file is made.
TEST_F(RecordingFaultTest, SizeTheCompressorCannotMakeIsRefusedWithTheReason) {
    for (int side : {1, 2, 3}) {
        SCOPED_TRACE(side);
        const std::string size = std::to_string(side);
        CCapView* view = openCamera("[Test camera   NO.1]\r\nIMAGE_WIDTH=" + size +
                                    "\r\nIMAGE_HEIGHT=" + size + "\r\nFRAME_RATE=15\r\n");
        EXPECT_FALSE(record());
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].text.rfind("Failed to initialize compressor\n\nMPEG-4 Part 2 video "
                                           "(DivX compatible) can not record frames of " +
                                               size + " x " + size + ": ",
                                           0),
                  0u)
            << m_messages[0].text;
        EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1");
        EXPECT_TRUE(recordings(aviFolder()).empty());
        endProgram();
        m_messages.clear();
    }
}

// A camera that gives no frame rate records all the same.
TEST_F(RecordingFaultTest, CameraWithoutFrameRateRecords) {
    CCapView* view = openCamera();
    view->device()->testCamera()->reportNoFrameInterval(true);
    ASSERT_TRUE(record());
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1, recording...");
    const uint64_t before = view->device()->counters().processed.load();
    ASSERT_TRUE(
        RunUntil([&] { return view->device()->counters().processed.load() >= before + 5; }));
    EXPECT_FALSE(record());
    EXPECT_TRUE(m_messages.empty());
    const std::vector<std::string> files = recordings(aviFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GE(decodedFrames(files[0]), 3);
    const auto rate = Ffprobe("-select_streams v:0 -show_entries stream=r_frame_rate", files[0]);
    ASSERT_EQ(rate.size(), 1u);
    const int fps = atoi(rate[0][0].c_str());
    EXPECT_TRUE(fps == 25 || (fps >= 14 && fps <= 16)) << rate[0][0]; // assumed or measured
}

// A scheduled recording that a failed write ends takes its schedule with it.
TEST_F(RecordingFaultTest, ScheduledRecordingEndedByAWriteErrorCancelsTheSchedule) {
    CCapView* view = openCamera();
    CWriteFaults faults(CWriteFaults::IoError, 20);
    view->device()->setRecordingWriteFaults(&faults);
    view->setStartMode(CCapView::START_BY_SCHEDULE);
    view->setScheduleStart(localIn(3)); // still ahead when a loaded machine arms it
    view->setScheduleStop(localIn(3600));
    ASSERT_TRUE(view->armSchedule());
    ASSERT_TRUE(RunUntil([&] { return view->device()->isRecording() || !m_messages.empty(); }));
    ASSERT_TRUE(RunUntil([&] { return !m_messages.empty(); }));
    EXPECT_FALSE(view->device()->isRecording());
    EXPECT_FALSE(view->schedule()->isArmed());
    EXPECT_TRUE(m_main->controlPanel()->scheduleGroupEnabled());
    EXPECT_NE(m_messages.back().text.find("Input/output error"), std::string::npos);
    view->device()->setRecordingWriteFaults(nullptr);
}
