#include <gtest/gtest.h>

#include <fx.h>
// After fx.h, which it needs.
#include <FXJPGImage.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "RecordTestSupport.h"
#include "TestFolders.h"
#include "TestLog.h"
#include "WaitUntil.h"
#include "base/AppGlobals.h"
#include "base/CBase64.h"
#include "base/FileUtil.h"
#include "base/Thread.h"
#include "display/FrameImage.h"
#include "motion/CAlarmSound.h"
#include "motion/CMotionAlarm.h"
#include "motion/CZipArchiver.h"
#include "record/CompressorCatalog.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr const char* kCamera = "Test camera   NO.1";

std::vector<std::string> WithSuffix(const std::string& folder, const char* suffix) {
    std::vector<std::string> out;
    for (const std::string& name : ListFolder(folder))
        if (name.size() > strlen(suffix) &&
            name.compare(name.size() - strlen(suffix), strlen(suffix), suffix) == 0)
            out.push_back(name);
    return out;
}

// One camera's alarm acting into temporary folders, posting its jobs to the
// test's own thread.
struct AlarmBench {
    AlarmBench() : camera(kWidth, kHeight, 5) {
        CMsgQueue::attach();
        TakePostedJobs(outbox.path());
        values.set(Schema::PIC, pictures.path().c_str());
        values.set(Schema::AVI, clips.path().c_str());
        values.set(Schema::MAIL_FROM, "alarm@example.com");
        values.set(Schema::MAIL_TO, "guard@example.com");
        tick({});
    }
    // Only the named actions ticked.
    void tick(const std::vector<IntSetting>& on) {
        for (const IntSetting& flag :
             {Schema::SAVE_PIC, Schema::SAVE_AVI, Schema::FTP_PIC, Schema::FTP_AVI,
              Schema::MAIL_PIC, Schema::MAIL_AVI, Schema::PLAY_SOUND, Schema::EXEC_PRGM})
            values.set(flag, 0);
        for (const IntSetting& flag : on)
            values.set(flag, 1);
    }
    AlarmLinks links(CAlarmSound* sound = nullptr) {
        AlarmLinks out;
        out.cameraName = kCamera;
        out.sound = sound;
        const uint32_t self = CMsgQueue::attach();
        out.deliveryThread = [self] { return self; };
        out.outboxFolder = outbox.path().c_str();
        return out;
    }
    // Frames n = first ... first + count - 1, 200 ms apart.
    void motion(AlarmProbe& alarm, int first, int count) {
        for (int n = first; n < first + count; ++n)
            alarm.frame(*SceneFrame(kWidth, kHeight, n, n * 200));
    }
    static std::string ts(int n) {
        return CMotionAlarm::TimeText(SceneFrame(1, 1, 0, n * 200)->time).c_str();
    }

    ProgramFolder home;
    TempDir pictures;
    TempDir clips;
    TempDir outbox;
    FormatOnlyCamera camera;
    CPanelValues values;
};

} // namespace

TEST(MotionAlarm, TimeTextOfAFrame) {
    SYSTEMTIME time{};
    time.wMonth = 7;
    time.wDay = 4;
    time.wHour = 13;
    time.wMinute = 5;
    time.wSecond = 9;
    time.wMilliseconds = 42;
    EXPECT_STREQ(CMotionAlarm::TimeText(time).c_str(), "07-04-130509-042");
}

// What one event of three motion frames leaves behind for each set of ticks.
TEST(MotionAlarm, ActionsOfAnEvent) {
    ASSERT_NE(FindCompressorByName("divx"), nullptr);
    const struct {
        const char* name;
        std::vector<IntSetting> ticked;
        size_t pictures; // JPEGs in the picture folder
        size_t clips;    // AVI files in the clip folder
        size_t mails;    // jobs posted
        size_t uploads;
        std::vector<std::string> archived; // entries of the uploaded archive
    } cases[] = {
        {"pictures only", {Schema::SAVE_PIC}, 3, 0, 0, 0, {}},
        {"clip only", {Schema::SAVE_AVI}, 0, 1, 0, 0, {}},
        {"mailed pictures", {Schema::MAIL_PIC}, 3, 0, 1, 0, {}},
        {"uploaded clip", {Schema::FTP_AVI}, 0, 0, 0, 1, {"clip"}},
        {"uploaded pictures",
         {Schema::FTP_PIC, Schema::SAVE_PIC},
         3,
         0,
         0,
         1,
         {"pic0", "pic1", "pic2"}},
        {"everything",
         {Schema::SAVE_PIC, Schema::SAVE_AVI, Schema::FTP_PIC, Schema::FTP_AVI, Schema::MAIL_PIC,
          Schema::MAIL_AVI},
         3,
         1,
         1,
         1,
         {"clip", "pic0", "pic1", "pic2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlarmBench bench;
        bench.tick(c.ticked);
        {
            AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
            bench.motion(alarm, 0, 3);
            alarm.end();
        }
        const std::string prefix = std::string("Motion-") + kCamera + "-";
        std::vector<std::string> expectedPictures;
        for (int n = 0; n < static_cast<int>(c.pictures); ++n)
            expectedPictures.push_back(prefix + AlarmBench::ts(n) + ".jpg");
        EXPECT_EQ(WithSuffix(bench.pictures.path(), ".jpg"), expectedPictures);
        const std::vector<std::string> clips = WithSuffix(bench.clips.path(), ".avi");
        EXPECT_EQ(clips.size(), c.clips);
        if (c.clips == 1) {
            EXPECT_EQ(clips[0], prefix + AlarmBench::ts(0) + ".avi");
        }

        const PostedJobs jobs = TakePostedJobs(bench.outbox.path());
        EXPECT_EQ(jobs.mails.size(), c.mails);
        ASSERT_EQ(jobs.uploads.size(), c.uploads);
        const std::string zipName = "Motion-" + AlarmBench::ts(0) + ".zip";
        const std::string archive = bench.home.file(zipName.c_str());
        // An upload takes the archive into the outbox; else it goes.
        EXPECT_FALSE(HasFile(archive));
        if (c.uploads == 1) {
            const std::string& kept = jobs.uploads[0].first;
            EXPECT_EQ(jobs.uploads[0].second, zipName);
            std::vector<std::string> expected;
            for (const std::string& entry : c.archived)
                expected.push_back(entry == "clip"
                                       ? prefix + AlarmBench::ts(0) + ".avi"
                                       : prefix + AlarmBench::ts(entry[3] - '0') + ".jpg");
            std::sort(expected.begin(), expected.end());
            bool intact = false;
            EXPECT_EQ(ZipEntries(kept, &intact), expected);
            EXPECT_TRUE(intact);
        }
        if (c.mails == 1) {
            const std::string& mail = jobs.mails[0];
            EXPECT_NE(mail.find("Subject: Motion\r\n"), std::string::npos);
            CBase64 body;
            const std::string text =
                std::string("Dear sir,\n\tOmbrel Video Capture found motion on "
                            "camera ") +
                kCamera + ",please see the attachment for the details.";
            ASSERT_TRUE(body.encode(reinterpret_cast<const uint8_t*>(text.data()),
                                    static_cast<int32_t>(text.size())));
            // The text's base64 lines, joined.
            std::string joined = mail;
            for (size_t at; (at = joined.find("\r\n")) != std::string::npos;)
                joined.erase(at, 2);
            EXPECT_NE(joined.find(std::string(reinterpret_cast<const char*>(body.output().data()),
                                              static_cast<size_t>(body.output().length()))),
                      std::string::npos);
            // Attachments are named in lower case.
            EXPECT_NE(mail.find("filename=motion-" + AlarmBench::ts(0) + ".zip"),
                      std::string::npos);
        }
    }
}

// The clip holds every motion frame with its time text, and reads as AVI.
TEST(MotionAlarm, ClipHoldsEveryMotionFrameWithItsTime) {
    AlarmBench bench;
    bench.tick({Schema::SAVE_AVI});
    {
        AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
        bench.motion(alarm, 0, 7);
        alarm.end();
    }
    const std::vector<std::string> clips = WithSuffix(bench.clips.path(), ".avi");
    ASSERT_EQ(clips.size(), 1u);
    const std::string path = bench.clips.path() + "/" + clips[0];
    int status = -1;
    const auto rows =
        Ffprobe("-count_frames -show_entries stream=codec_type,nb_read_frames", path, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "video");
    EXPECT_EQ(ToNumber(rows[0][1]), 7);
    EXPECT_EQ(rows[1][0], "subtitle");
    const std::string avi = ReadFileBytes(path);
    EXPECT_NE(avi.find(AlarmBench::ts(6)), std::string::npos);
}

// The archive is named after the first frame that wanted files, not after
// the event's first frame.
TEST(MotionAlarm, ArchiveIsNamedAfterTheFirstFrameThatWantedFiles) {
    AlarmBench bench;
    AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
    bench.motion(alarm, 0, 2);
    bench.tick({Schema::FTP_PIC});
    bench.motion(alarm, 2, 2);
    alarm.end();
    const PostedJobs jobs = TakePostedJobs(bench.outbox.path());
    ASSERT_EQ(jobs.uploads.size(), 1u);
    EXPECT_EQ(jobs.uploads[0].second, "Motion-" + AlarmBench::ts(2) + ".zip");
    EXPECT_EQ(ZipEntries(jobs.uploads[0].first, nullptr).size(), 2u);
}

TEST(MotionAlarm, UntickingEverythingDeletesTheClipAtTheNextFrame) {
    AlarmBench bench;
    bench.tick({Schema::SAVE_AVI, Schema::SAVE_PIC});
    AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
    bench.motion(alarm, 0, 2);
    ASSERT_EQ(WithSuffix(bench.clips.path(), ".avi").size(), 1u);
    bench.tick({Schema::SAVE_PIC});
    bench.motion(alarm, 2, 1);
    EXPECT_TRUE(WithSuffix(bench.clips.path(), ".avi").empty());
    EXPECT_EQ(WithSuffix(bench.pictures.path(), ".jpg").size(), 3u);
    // Wanted again: a new clip starts with that frame.
    bench.tick({Schema::SAVE_AVI});
    bench.motion(alarm, 3, 1);
    EXPECT_EQ(WithSuffix(bench.clips.path(), ".avi"),
              std::vector<std::string>{std::string("Motion-") + kCamera + "-" + AlarmBench::ts(3) +
                                       ".avi"});
    alarm.end();
}

// A missing folder fails that frame's picture and clip only; the next
// frame tries again, and what failed is never archived.
TEST(MotionAlarm, MissingFoldersFailQuietlyAndTheNextFrameTriesAgain) {
    AlarmBench bench;
    bench.tick({Schema::SAVE_PIC, Schema::FTP_PIC, Schema::FTP_AVI});
    const std::string missingPictures = bench.pictures.file("not-yet");
    const std::string missingClips = bench.clips.file("not-yet");
    bench.values.set(Schema::PIC, missingPictures.c_str());
    bench.values.set(Schema::AVI, missingClips.c_str());
    AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
    const size_t mark = LogSize();
    bench.motion(alarm, 0, 2);
    EXPECT_FALSE(FileExists(missingPictures.c_str()));
    EXPECT_NE(LogSince(mark).find("Failed to save picture"), std::string::npos);
    ASSERT_TRUE(MakeDirPath(missingPictures.c_str()));
    ASSERT_TRUE(MakeDirPath(missingClips.c_str()));
    bench.motion(alarm, 2, 1);
    alarm.end();
    const PostedJobs jobs = TakePostedJobs(bench.outbox.path());
    ASSERT_EQ(jobs.uploads.size(), 1u);
    const std::string prefix = std::string("Motion-") + kCamera + "-" + AlarmBench::ts(2);
    EXPECT_EQ(ZipEntries(jobs.uploads[0].first, nullptr),
              (std::vector<std::string>{prefix + ".avi", prefix + ".jpg"}));
    EXPECT_TRUE(WithSuffix(missingClips, ".avi").empty());
}

// Without a delivery worker nothing is lost: the job waits in the outbox for
// the worker's next start, and the log says so.
TEST(MotionAlarm, JobWaitsInTheOutboxWhenNoDeliveryWorkerRuns) {
    AlarmBench bench;
    bench.tick({Schema::MAIL_PIC});
    AlarmLinks links = bench.links();
    links.deliveryThread = [] { return 0u; };
    AlarmProbe alarm(&bench.camera.device, &bench.values, links);
    const size_t mark = LogSize();
    bench.motion(alarm, 0, 2);
    alarm.end();
    EXPECT_EQ(1u, TakePostedJobs(bench.outbox.path()).mails.size());
    EXPECT_NE(
        LogSince(mark).find("The delivery worker is not running: the job waits in the outbox"),
        std::string::npos);
}

// Two cameras in motion share the looping sound until both events end.
TEST(MotionAlarm, SoundLoopsUntilEveryCameraInMotionHasEnded) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AlarmBench bench;
    bench.tick({Schema::PLAY_SOUND});
    const std::string wav = bench.home.file("alarm.wav");
    std::string data = "RIFF";
    auto le = [&data](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            data.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    le(36 + 2000, 4);
    data += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(22050, 4), le(44100, 4), le(2, 2), le(16, 2);
    data += "data";
    le(2000, 4);
    data.append(2000, '\x10');
    ASSERT_TRUE(WriteFileBytes(wav, data));
    CAlarmSound sound;
    sound.setFile(wav.c_str());
    FormatOnlyCamera second(kWidth, kHeight, 5);
    AlarmProbe a(&bench.camera.device, &bench.values, bench.links(&sound));
    AlarmProbe b(&second.device, &bench.values, bench.links(&sound));
    bench.motion(a, 0, 2);
    bench.motion(b, 0, 2);
    EXPECT_EQ(sound.playCount(), 2);
    a.end();
    EXPECT_TRUE(sound.isLooping());
    // Unticked during b's event: b still lets go of its hold.
    bench.tick({});
    b.end();
    EXPECT_FALSE(sound.isLooping());
    EXPECT_EQ(sound.playCount(), 0);
    // "Play repeatly": the sound goes on after the event.
    bench.tick({Schema::PLAY_SOUND});
    bench.values.set(Schema::REPEAT_SOUND, 1);
    bench.motion(a, 5, 1);
    a.end();
    EXPECT_TRUE(sound.isLooping());
    sound.reset();
}

// The picture is the frame: top row first, colours in place.
TEST(MotionAlarm, PictureShowsTheFrameTopRowFirst) {
    AlarmBench bench;
    bench.tick({Schema::SAVE_PIC});
    AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
    alarm.frame(*BandFrame(kWidth, kHeight));
    alarm.end();
    const std::vector<std::string> pictures = WithSuffix(bench.pictures.path(), ".jpg");
    ASSERT_EQ(pictures.size(), 1u);
    FX::FXFileStream stream;
    ASSERT_TRUE(stream.open((bench.pictures.path() + "/" + pictures[0]).c_str(), FX::FXStreamLoad));
    FX::FXColor* data = nullptr;
    FX::FXint width = 0, height = 0, quality = 0;
    ASSERT_TRUE(FX::fxloadJPG(stream, data, width, height, quality));
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    // Middle row of each band, top to bottom: blue, green, red, white (red,
    // green, blue values).
    const int expected[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    for (int band = 0; band < 4; ++band) {
        const FX::FXColor pixel = data[(band * kHeight / 4 + kHeight / 8) * width + width / 2];
        SCOPED_TRACE(band);
        EXPECT_NEAR(FXREDVAL(pixel), expected[band][0], 6);
        EXPECT_NEAR(FXGREENVAL(pixel), expected[band][1], 6);
        EXPECT_NEAR(FXBLUEVAL(pixel), expected[band][2], 6);
    }
    FX::fxfree((void**)&data);
}

// "Execute only one time": once per run of the program; otherwise at every
// motion frame. A program that did not start is tried at the next frame.
TEST(MotionAlarm, ProgramStartsAtFramesAsTicked) {
    AlarmBench bench;
    const std::string script = bench.home.file("append.sh");
    const std::string out = bench.home.file("runs.txt");
    ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\necho run >> \"$1\"\n"));
    chmod(script.c_str(), 0755);
    const auto runs = [&out] {
        const std::string text = ReadFileBytes(out);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    const std::string runLine = script + " '" + out + "'";
    bench.tick({Schema::EXEC_PRGM});
    AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());

    CMotionAlarm::ForgetProgramStart();
    bench.values.set(Schema::PRGM_ONCE, 0);
    bench.values.set(Schema::PRGM, runLine.c_str());
    bench.motion(alarm, 0, 3);
    EXPECT_TRUE(WaitUntil([&] { return runs() == 3; }));

    CMotionAlarm::ForgetProgramStart();
    bench.values.set(Schema::PRGM_ONCE, 1);
    bench.values.set(Schema::PRGM, (bench.home.file("missing") + " x").c_str());
    bench.motion(alarm, 3, 2);
    EXPECT_FALSE(CMotionAlarm::ProgramStarted());
    bench.values.set(Schema::PRGM, runLine.c_str());
    bench.motion(alarm, 5, 1);
    alarm.end();
    bench.motion(alarm, 6, 3); // a later event
    alarm.end();
    EXPECT_TRUE(WaitUntil([&] { return runs() == 4; }));
    SleepMs(200);
    EXPECT_EQ(runs(), 4);
}
