#include <gtest/gtest.h>

#include <fx.h>
// After fx.h, which it needs.
#include <FXJPGImage.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "RecordTestSupport.h"
#include "SmallDisk.h"
#include "TestFolders.h"
#include "TestLog.h"
#include "WaitUntil.h"
#include "base/AppGlobals.h"
#include "base/CBase64.h"
#include "base/FileUtil.h"
#include "base/OperatorNotice.h"
#include "base/Thread.h"
#include "display/FrameImage.h"
#include "motion/CAlarmSound.h"
#include "motion/CMotionAlarm.h"
#include "motion/CRecentFrames.h"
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

// Frame n of the scene offered to the seconds before an event as the frame
// thread offers it: whole, or only at half size as a camera made it.
void OfferRecent(CMotionAlarm& alarm, int n, bool halfOnly) {
    const auto frame = SceneFrame(kWidth, kHeight, n, n * 200);
    const auto half = SceneFrame(kWidth / 2, kHeight / 2, n, n * 200);
    CSampleExchange::Sample sample;
    sample.header = frame->header;
    if (halfOnly) {
        sample.half = half->pixels.data();
        sample.halfLength = half->pixels.length();
    } else {
        sample.pixels = frame->pixels.data();
        sample.length = frame->pixels.length();
    }
    alarm.offerRecent(sample, frame->time);
}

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
        std::vector<std::string> archived; // entries of the mailed and the uploaded archive
    } cases[] = {
        {"pictures only", {Schema::SAVE_PIC}, 3, 0, 0, 0, {}},
        {"clip only", {Schema::SAVE_AVI}, 0, 1, 0, 0, {}},
        {"mailed pictures", {Schema::MAIL_PIC}, 3, 0, 1, 0, {"pic0", "pic1", "pic2"}},
        {"mailed clip", {Schema::MAIL_AVI}, 0, 0, 1, 0, {"clip"}},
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
        ASSERT_EQ(jobs.mails.size(), c.mails);
        ASSERT_EQ(jobs.uploads.size(), c.uploads);
        const std::string zipName = "Motion-" + AlarmBench::ts(0) + ".zip";
        const std::string archive = bench.home.file(zipName.c_str());
        std::vector<std::string> expected;
        for (const std::string& entry : c.archived)
            expected.push_back(entry == "clip" ? prefix + AlarmBench::ts(0) + ".avi"
                                               : prefix + AlarmBench::ts(entry[3] - '0') + ".jpg");
        std::sort(expected.begin(), expected.end());
        const auto expectArchive = [&expected](const std::string& zip) {
            bool intact = false;
            EXPECT_EQ(ZipEntries(zip, &intact), expected);
            EXPECT_TRUE(intact);
        };
        // An upload takes the archive into the outbox; else it goes.
        EXPECT_FALSE(HasFile(archive));
        if (c.uploads == 1) {
            const std::string& kept = jobs.uploads[0].first;
            EXPECT_EQ(jobs.uploads[0].second, zipName);
            expectArchive(kept);
        }
        if (c.mails == 1) {
            const std::string& mail = jobs.mails[0];
            const std::string eml = bench.home.file("alarm.eml");
            ASSERT_TRUE(WriteFileBytes(eml, mail));
            const std::vector<std::string> attachments = SaveAttachments(eml, bench.home.path());
            ASSERT_EQ(attachments.size(), 1u);
            expectArchive(attachments[0]);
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

// The clip holds every motion frame with its time text, and reads as AVI;
// a camera that gives no rate records at the rate a recording would take.
TEST(MotionAlarm, ClipHoldsEveryMotionFrameWithItsTime) {
    const struct {
        bool reportsRate;
        const char* rate;
    } cases[] = {{true, "5/1"}, {false, "25/1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        AlarmBench bench;
        bench.camera.camera->reportNoFrameInterval(!c.reportsRate);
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
            Ffprobe("-count_frames -show_entries stream=codec_type,r_frame_rate,nb_read_frames",
                    path, &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(rows[0].size(), 3u);
        EXPECT_EQ(rows[0][0], "video");
        EXPECT_EQ(rows[0][1], c.rate);
        EXPECT_EQ(ToNumber(rows[0][2]), 7);
        EXPECT_EQ(rows[1][0], "subtitle");
        const std::string avi = ReadFileBytes(path);
        EXPECT_NE(avi.find(AlarmBench::ts(6)), std::string::npos);
    }
}

// With PRE_SECONDS the clip begins with the frames the frame thread saw in
// those seconds before the first motion frame, each once and with its own
// time, whether they came whole or (every second one) at half size; the
// frame thread offers every frame, the motion frames too, before the
// detector takes them. Without it the clip is the motion frames alone.
TEST(MotionAlarm, ClipBeginsWithTheSecondsBeforeTheEvent) {
    constexpr int kFirstMotion = 20, kMotionFrames = 7; // frames 200 ms apart
    const struct {
        int pre_s;
        bool halves;
        int firstInClip;
    } cases[] = {
        {0, false, kFirstMotion}, {3, false, kFirstMotion - 15}, {3, true, kFirstMotion - 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pre_s << " s, halves " << c.halves);
        AlarmBench bench;
        bench.tick({Schema::SAVE_AVI});
        bench.values.set(Schema::PRE_SECONDS, c.pre_s);
        {
            AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
            ASSERT_TRUE(alarm.enable(true));
            for (int n = 0; n <= kFirstMotion + 1; ++n)
                OfferRecent(alarm, n, c.halves && n % 2 == 1);
            EXPECT_EQ(alarm.recentBytes() > 0, c.pre_s > 0);
            bench.motion(alarm, kFirstMotion, kMotionFrames);
            alarm.end();
            alarm.enable(false);
        }
        const std::vector<std::string> clips = WithSuffix(bench.clips.path(), ".avi");
        ASSERT_EQ(clips.size(), 1u);
        const std::string path = bench.clips.path() + "/" + clips[0];
        const auto rows = Ffprobe("-count_frames -show_entries stream=nb_read_frames", path);
        ASSERT_EQ(rows.size(), 2u);
        const int last = kFirstMotion + kMotionFrames - 1;
        EXPECT_EQ(ToNumber(rows[0][0]), last - c.firstInClip + 1);
        // Each frame's time once, in capture order, none before the window.
        const std::string avi = ReadFileBytes(path);
        EXPECT_EQ(avi.find(AlarmBench::ts(c.firstInClip - 1)), std::string::npos);
        size_t at = 0;
        for (int n = c.firstInClip; n <= last; ++n) {
            const size_t found = avi.find(AlarmBench::ts(n), at);
            ASSERT_NE(found, std::string::npos) << n;
            EXPECT_EQ(avi.find(AlarmBench::ts(n), found + 1), std::string::npos) << n;
            at = found;
        }
    }
}

// The ring's memory goes as soon as it is not wanted: detection stopped,
// PRE_SECONDS set to 0 or no action that makes a clip ticked any more, at
// the streaming thread's next question.
TEST(MotionAlarm, RecentFramesGoWhenNoLongerWanted) {
    enum class Change { StopDetection, NoSeconds, NoClip };
    const struct {
        Change change;
        IntSetting clip;
    } cases[] = {{Change::StopDetection, Schema::SAVE_AVI},
                 {Change::NoSeconds, Schema::SAVE_AVI},
                 {Change::NoClip, Schema::SAVE_AVI},
                 {Change::NoClip, Schema::FTP_AVI},
                 {Change::NoClip, Schema::MAIL_AVI}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.change) << " " << c.clip.key);
        AlarmBench bench;
        bench.tick({c.clip, Schema::SAVE_PIC});
        bench.values.set(Schema::PRE_SECONDS, 2);
        AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
        ASSERT_TRUE(alarm.enable(true));
        for (int n = 0; n < 5; ++n)
            OfferRecent(alarm, n, false);
        ASSERT_TRUE(alarm.keepsRecentFrames());
        ASSERT_GT(alarm.recentBytes(), 0u);
        if (c.change == Change::StopDetection)
            alarm.enable(false);
        else if (c.change == Change::NoSeconds)
            bench.values.set(Schema::PRE_SECONDS, 0);
        else
            bench.tick({Schema::SAVE_PIC}); // pictures alone need no seconds before
        EXPECT_FALSE(alarm.keepsRecentFrames());
        EXPECT_EQ(alarm.recentBytes(), 0u);
        alarm.enable(false);
    }
}

// A whole frame that came with the camera's YUV planes beside it is kept
// from the planes, not halved again: flat grey planes beside a frame of
// noise take a fraction of the noise's bytes.
TEST(MotionAlarm, RecentFramesAreKeptFromThePlanesBesideAWholeFrame) {
    size_t bytes[2] = {};
    for (const bool planes : {false, true}) {
        SCOPED_TRACE(planes);
        AlarmBench bench;
        bench.tick({Schema::SAVE_AVI});
        bench.values.set(Schema::PRE_SECONDS, 2);
        AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
        ASSERT_TRUE(alarm.enable(true));
        for (int n = 0; n < 5; ++n) {
            const auto frame = SceneFrame(kWidth, kHeight, n, n * 200);
            for (int32_t i = 0; i < frame->pixels.length(); ++i)
                frame->pixels.data()[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
            const Yuv420Planes layout = HalfYuvPlanes(frame->header);
            const std::vector<uint8_t> grey(static_cast<size_t>(layout.bytes()), 128);
            CSampleExchange::Sample sample;
            sample.header = frame->header;
            sample.pixels = frame->pixels.data();
            sample.length = frame->pixels.length();
            if (planes) {
                sample.half = grey.data();
                sample.halfLength = layout.bytes();
                sample.halfIsYuv = true;
            }
            alarm.offerRecent(sample, frame->time);
        }
        bytes[planes] = alarm.recentBytes();
        alarm.enable(false);
    }
    EXPECT_GT(bytes[1], 0u);
    EXPECT_LT(bytes[1] * 2, bytes[0]) << bytes[1] << " " << bytes[0];
}

// A kept frame comes back as it was, top row on top: the middle of each
// band keeps its colour within what JPEG changes of a pure colour.
TEST(MotionAlarm, RecentFrameComesBackAsItWas) {
    const auto frame = BandFrame(kWidth, kHeight);
    CRecentFrames ring;
    ring.keep(frame->pixels.data(), frame->pixels.length(), frame->header, frame->time, 1);
    SYSTEMTIME later = frame->time;
    later.wMilliseconds += 1;
    std::vector<CRecentFrames::Entry> kept;
    ring.takeBefore(later, 1, kept);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ring.bytes(), 0u);
    CVideoFrame back;
    ASSERT_TRUE(CRecentFrames::Decode(kept[0], back));
    ASSERT_EQ(back.pixels.length(), frame->pixels.length());
    const int stride = (kWidth * 3 + 3) & ~3;
    for (int band = 0; band < 4; ++band) {
        const int y = kHeight * (2 * band + 1) / 8, x = kWidth / 2;
        const size_t offset = static_cast<size_t>(stride) * y + 3 * x;
        for (int b = 0; b < 3; ++b)
            EXPECT_NEAR(back.pixels.data()[offset + b], frame->pixels.data()[offset + b], 48)
                << "band " << band << " byte " << b;
    }
}

// A frame the camera gave as half-size YUV planes comes back as the
// picture they hold: the middle of each of twelve coloured cells within
// what JPEG changes of a pure colour, for planes of whole blocks and for
// planes padded out to them (a width no multiple of 16, an odd height).
TEST(MotionAlarm, RecentFrameFromYuvPlanesComesBackAsItWas) {
    const uint8_t colours[12][3] = {{0, 0, 230},   {0, 200, 0},   {220, 0, 0},   {0, 220, 220},
                                    {220, 0, 220}, {220, 220, 0}, {40, 40, 40},  {240, 240, 240},
                                    {0, 128, 255}, {255, 128, 0}, {128, 0, 255}, {90, 160, 60}};
    const auto cellOf = [](int32_t x, int32_t y, int32_t width, int32_t height) {
        return 4 * (3 * y / height) + 4 * x / width;
    };
    // Full-range YCbCr, as JPEG holds it.
    const auto sample = [&colours](int cell, int plane) {
        const double b = colours[cell][0], g = colours[cell][1], r = colours[cell][2];
        const double value[3] = {0.299 * r + 0.587 * g + 0.114 * b,
                                 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
                                 128 + 0.5 * r - 0.418688 * g - 0.081312 * b};
        return static_cast<uint8_t>(std::min(255.0, std::max(0.0, value[plane] + 0.5)));
    };
    const struct {
        int32_t width, height; // the whole frame's
    } cases[] = {{128, 96}, {201, 151}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const BITMAPINFOHEADER header = MakeRgb24Header(c.width, c.height);
        const Yuv420Planes planes = HalfYuvPlanes(header);
        std::vector<uint8_t> data(static_cast<size_t>(planes.bytes()));
        for (int32_t y = 0; y < planes.height; ++y)
            for (int32_t x = 0; x < planes.lumaStride; ++x) // the padding repeats the last
                data[planes.lumaStride * y + x] = sample(
                    cellOf(std::min(x, planes.width - 1), y, planes.width, planes.height), 0);
        for (int32_t y = 0; y < planes.chromaHeight; ++y)
            for (int32_t x = 0; x < planes.chromaStride; ++x) {
                const int cell =
                    cellOf(std::min(2 * x, planes.width - 1), std::min(2 * y, planes.height - 1),
                           planes.width, planes.height);
                data[planes.blueOffset() + planes.chromaStride * y + x] = sample(cell, 1);
                data[planes.redOffset() + planes.chromaStride * y + x] = sample(cell, 2);
            }
        CRecentFrames ring;
        const SYSTEMTIME time = BandFrame(kWidth, kHeight)->time;
        ring.keepHalfYuv(data.data(), planes.bytes(), header, time, 1);
        SYSTEMTIME later = time;
        later.wMilliseconds += 1;
        std::vector<CRecentFrames::Entry> kept;
        ring.takeBefore(later, 1, kept);
        ASSERT_EQ(kept.size(), 1u);
        CVideoFrame back;
        ASSERT_TRUE(CRecentFrames::Decode(kept[0], back));
        ASSERT_EQ(back.pixels.length(), Rgb24ImageBytes(header));
        const int32_t stride = BitmapStride(c.width, 24);
        for (int cell = 0; cell < 12; ++cell) {
            const int32_t x = (2 * (cell % 4) + 1) * planes.width / 8;
            const int32_t y = (2 * (cell / 4) + 1) * planes.height / 6; // from the top
            const uint8_t* pixel =
                back.pixels.data() + static_cast<size_t>(stride) * (c.height - 1 - 2 * y) + 6 * x;
            for (int b = 0; b < 3; ++b)
                EXPECT_NEAR(pixel[b], colours[cell][b], 24) << "cell " << cell << " byte " << b;
        }
    }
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

// A missing folder is made at the first frame that needs it. One that
// cannot be made fails that frame's picture or clip only and is said once
// per event, in the log and to the operator; the next frame tries again,
// and what failed is never archived.
TEST(MotionAlarm, MissingFoldersAreMadeAndOneThatCannotBeIsSaidOncePerEvent) {
    uint64_t seen = 0;
    CStr notice;
    TakeOperatorNotice(seen, notice); // what earlier tests said
    const auto noticesSince = [&seen, &notice] {
        const uint64_t before = seen;
        TakeOperatorNotice(seen, notice);
        return seen - before;
    };
    AlarmBench bench;
    bench.tick({Schema::SAVE_PIC, Schema::FTP_PIC, Schema::FTP_AVI});
    const std::string madePictures = bench.pictures.file("made/here");
    const std::string blocker = bench.clips.file("a-file");
    const std::string blockedClips = blocker + "/clips";
    ASSERT_TRUE(WriteFileBytes(blocker, "x"));
    bench.values.set(Schema::PIC, madePictures.c_str());
    bench.values.set(Schema::AVI, blockedClips.c_str());
    AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
    const std::string said = "The folder " + blockedClips +
                             " cannot be created (Not a directory); alarm files "
                             "cannot be saved there";
    const auto timesSaid = [&said](const std::string& log) {
        size_t count = 0;
        for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1))
            ++count;
        return count;
    };
    const size_t mark = LogSize();
    bench.motion(alarm, 0, 4);
    EXPECT_EQ(WithSuffix(madePictures, ".jpg").size(), 4u);
    EXPECT_EQ(timesSaid(LogSince(mark)), 1u);
    EXPECT_EQ(LogSince(mark).find("Failed to save"), std::string::npos);
    EXPECT_EQ(noticesSince(), 1u);
    EXPECT_EQ(std::string(kCamera) + ": " + said, notice.c_str());

    ASSERT_EQ(0, unlink(blocker.c_str()));
    bench.motion(alarm, 4, 1);
    alarm.end();
    EXPECT_TRUE(WithSuffix(blockedClips, ".avi").empty()); // it went into the archive
    PostedJobs jobs = TakePostedJobs(bench.outbox.path());
    ASSERT_EQ(jobs.uploads.size(), 1u);
    const std::string prefix = std::string("Motion-") + kCamera + "-";
    std::vector<std::string> expected{prefix + AlarmBench::ts(4) + ".avi"};
    for (int n = 0; n < 5; ++n)
        expected.push_back(prefix + AlarmBench::ts(n) + ".jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ZipEntries(jobs.uploads[0].first, nullptr), expected);

    // The next event says it again.
    ASSERT_EQ(0, system(("rm -r '" + blocker + "'").c_str()));
    ASSERT_TRUE(WriteFileBytes(blocker, "x"));
    bench.motion(alarm, 5, 2);
    alarm.end();
    EXPECT_EQ(timesSaid(LogSince(mark)), 2u);
    EXPECT_EQ(noticesSince(), 1u);
    TakePostedJobs(bench.outbox.path());
}

// On a full picture disk no picture is left behind cut short, none is
// archived, and the log says why; the clip still goes out.
TEST(MotionAlarm, PicturesOnAFullDiskAreNeitherKeptNorArchived) {
    AlarmBench bench;
    const SmallDisk disk(bench.pictures.file("disk"), "64k");
    ASSERT_TRUE(disk.mounted) << "a 64 KiB tmpfs can not be mounted at " << disk.folder;
    disk.fill();
    bench.values.set(Schema::PIC, disk.folder.c_str());
    bench.tick({Schema::SAVE_PIC, Schema::FTP_PIC, Schema::FTP_AVI});
    const size_t mark = LogSize();
    {
        AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
        bench.motion(alarm, 0, 3);
        alarm.end();
    }
    EXPECT_EQ(ListFolder(disk.folder), std::vector<std::string>{"filler"});
    EXPECT_NE(LogSince(mark).find("No space left on device"), std::string::npos);
    const PostedJobs jobs = TakePostedJobs(bench.outbox.path());
    ASSERT_EQ(jobs.uploads.size(), 1u);
    EXPECT_EQ(ZipEntries(jobs.uploads[0].first, nullptr),
              std::vector<std::string>{std::string("Motion-") + kCamera + "-" + AlarmBench::ts(0) +
                                       ".avi"});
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

// The archive is made inside the outbox and moved in with its jobs, so a
// run killed at any moment never leaves it in the program folder without
// a job: nothing of it is ever written there.
TEST(MotionAlarm, TheArchiveIsNeverWrittenOutsideTheOutbox) {
    const std::vector<std::vector<IntSetting>> rows = {
        {Schema::FTP_PIC}, {Schema::MAIL_PIC}, {Schema::MAIL_PIC, Schema::FTP_AVI}};
    for (const std::vector<IntSetting>& row : rows) {
        SCOPED_TRACE(row.size() == 1 ? row[0].key : "mail and upload");
        AlarmBench bench;
        bench.tick(row);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, bench.home.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
        {
            AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
            bench.motion(alarm, 0, 2);
            alarm.end();
        }
        alignas(inotify_event) char events[16384];
        std::vector<std::string> written;
        for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
            for (char* at = events; at < events + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && strstr(event->name, ".zip"))
                    written.push_back(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        close(watch);
        EXPECT_EQ(written, std::vector<std::string>{});
        const PostedJobs jobs = TakePostedJobs(bench.outbox.path());
        EXPECT_EQ(jobs.mails.size() + jobs.uploads.size(), row.size());
        EXPECT_EQ(ListFolder(bench.outbox.path()), std::vector<std::string>{"taken"});
    }
}

// An outbox that cannot take the job (here: its folder cannot be made) loses
// nothing: the archive stays where the operator is told to look, for mail
// and upload alike.
TEST(MotionAlarm, AJobTheOutboxCannotTakeKeepsItsArchiveAndIsToldToTheOperator) {
    for (const IntSetting& action : {Schema::MAIL_PIC, Schema::FTP_PIC}) {
        SCOPED_TRACE(action.key);
        uint64_t seen = 0;
        CStr notice;
        TakeOperatorNotice(seen, notice); // what earlier tests said
        AlarmBench bench;
        bench.tick({action});
        const std::string blocker = bench.outbox.file("a-file");
        ASSERT_TRUE(WriteFileBytes(blocker, "x"));
        AlarmLinks links = bench.links();
        links.outboxFolder = (blocker + "/outbox").c_str();
        AlarmProbe alarm(&bench.camera.device, &bench.values, links);
        const size_t mark = LogSize();
        bench.motion(alarm, 0, 2);
        alarm.end();
        EXPECT_NE(LogSince(mark).find("Not a directory"), std::string::npos) << LogSince(mark);
        const uint64_t before = seen;
        TakeOperatorNotice(seen, notice);
        EXPECT_EQ(seen - before, 1u);
        const std::vector<std::string> archives = WithSuffix(bench.home.path(), ".zip");
        ASSERT_EQ(archives.size(), 1u);
        EXPECT_NE(std::string(notice.c_str())
                      .find("its archive " + bench.home.path() + "/" + archives[0] + " is kept"),
                  std::string::npos)
            << notice.c_str();
    }
}

// A mail that cannot be made (no recipient) holds back neither the event's
// upload nor the word to the operator.
TEST(MotionAlarm, AMailThatCannotBeMadeLeavesTheUploadToGoOn) {
    uint64_t seen = 0;
    CStr notice;
    TakeOperatorNotice(seen, notice); // what earlier tests said
    AlarmBench bench;
    bench.tick({Schema::MAIL_PIC, Schema::FTP_PIC});
    bench.values.set(Schema::MAIL_TO, "");
    {
        AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());
        bench.motion(alarm, 0, 2);
        alarm.end();
    }
    const PostedJobs jobs = TakePostedJobs(bench.outbox.path());
    EXPECT_TRUE(jobs.mails.empty());
    ASSERT_EQ(jobs.uploads.size(), 1u);
    EXPECT_EQ(ZipEntries(jobs.uploads[0].first, nullptr).size(), 2u);
    ASSERT_TRUE(TakeOperatorNotice(seen, notice));
    EXPECT_NE(std::string(notice.c_str()).find("the alarm mail cannot be queued"),
              std::string::npos)
        << notice.c_str();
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
// motion frame, but never while the camera's previous start still runs (the
// event's end logs how many starts were left out). A program that did not
// start is tried at the next frame.
TEST(MotionAlarm, ProgramStartsAtFramesAsTicked) {
    AlarmBench bench;
    const std::string script = bench.home.file("append.sh");
    const std::string release = bench.home.file("release");
    // Appends a line to its first argument, then runs until its second exists.
    ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\necho run >> \"$1\"\n"
                                       "while [ ! -e \"$2\" ]; do sleep 0.02; done\n"));
    chmod(script.c_str(), 0755);
    const auto runs = [](const std::string& out) {
        const std::string text = ReadFileBytes(out);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    const auto runLine = [&](const std::string& out) {
        return script + " '" + out + "' '" + release + "'";
    };
    bench.tick({Schema::EXEC_PRGM});
    AlarmProbe alarm(&bench.camera.device, &bench.values, bench.links());

    CMotionAlarm::ForgetProgramStart();
    const std::string everyFrame = bench.home.file("every.txt");
    bench.values.set(Schema::PRGM_ONCE, 0);
    bench.values.set(Schema::PRGM, runLine(everyFrame).c_str());
    const size_t mark = LogSize();
    bench.motion(alarm, 0, 5);
    EXPECT_TRUE(WaitUntil([&] { return runs(everyFrame) == 1; }));
    alarm.end();
    EXPECT_NE(LogSince(mark).find(std::string("Motion alarm on camera ") + kCamera +
                                  ": 4 program starts left out, the program started before "
                                  "still ran"),
              std::string::npos)
        << LogSince(mark);
    SleepMs(100);
    EXPECT_EQ(runs(everyFrame), 1);
    // Once it has ended, a frame starts it again.
    ASSERT_TRUE(WriteFileBytes(release, ""));
    int n = 5;
    EXPECT_TRUE(WaitUntil([&] {
        bench.motion(alarm, n++, 1);
        return runs(everyFrame) >= 2;
    }));
    alarm.end();

    CMotionAlarm::ForgetProgramStart();
    const std::string once = bench.home.file("once.txt");
    bench.values.set(Schema::PRGM_ONCE, 1);
    bench.values.set(Schema::PRGM, (bench.home.file("missing") + " x").c_str());
    bench.motion(alarm, 100, 2);
    EXPECT_FALSE(CMotionAlarm::ProgramStarted());
    bench.values.set(Schema::PRGM, runLine(once).c_str());
    // Frames until the start from before has ended and this one has run.
    n = 102;
    EXPECT_TRUE(WaitUntil([&] {
        bench.motion(alarm, n++, 1);
        return runs(once) == 1;
    }));
    alarm.end();
    bench.motion(alarm, n, 3);
    alarm.end();
    SleepMs(200);
    EXPECT_EQ(runs(once), 1);
}
