#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "NetTestSupport.h"
#include "RecordTestSupport.h"
#include "base/AppGlobals.h"
#include "capture/CCaptureService.h"
#include "events/CEventRecord.h"
#include "net/CDeliveryWorker.h"
#include "net/CRasDialer.h"
#include "settings/CIniFile.h"

namespace {

// Answers yes to each query, so that the deliveries do not depend on the network connection of the
// test machine.
struct AlwaysOnline : IOnlineCheck {
    bool isOnline(const char*) override { return true; }
};

// Compares exactly the last four characters, so the suffix must be four long, such as ".jpg", and
// a name consisting of nothing else is left out. The order of the names is kept, which lets
// callers compare the result with a folder listing.
std::vector<std::string> Ending(const std::vector<std::string>& names, const char* suffix) {
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (name.size() > 4 && name.compare(name.size() - 4, 4, suffix) == 0)
            out.push_back(name);
    return out;
}

// A mail server, an FTP server, a delivery worker (not started) and the
// alarm's settings: pictures mailed, the clip uploaded.
struct AlarmDeliveryFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(WaitForPort(mail.port, 10000));
        ASSERT_TRUE(WaitForPort(ftp.port, 10000));
        for (const IntSetting& flag : {Schema::SAVE_PIC, Schema::SAVE_AVI, Schema::PLAY_SOUND})
            values.set(flag, 0);
        values.set(Schema::MAIL_PIC, 1);
        values.set(Schema::FTP_AVI, 1);
        values.set(Schema::DURATION, 0);
        values.set(Schema::PIC, pictures.path().c_str());
        values.set(Schema::AVI, clips.path().c_str());
        values.set(Schema::MAIL_FROM, "alarm@example.com");
        values.set(Schema::MAIL_TO, "guard@example.com");
        values.set(Schema::MAIL_SVR, "127.0.0.1");
        values.set(Schema::FTP_SVR, "127.0.0.1");
        values.set(Schema::FTP_USR, "camera");
        values.storeFtpPassword(store, "s3cret");
        store.setInt(SECTION_SERVER_ACCOUNT, "MAIL_PORT", mail.port);
        store.setInt(SECTION_SERVER_ACCOUNT, "FTP_PORT", ftp.port);
        DeliveryOptions options;
        options.outboxFolder = outbox.c_str();
        options.replyTimeout_ms = 5000;
        worker = std::make_unique<CDeliveryWorker>(values, store, dialer,
                                                   std::make_unique<AlwaysOnline>(), options);
    }
    void TearDown() override {
        g_quit = 0;
        worker->stop();
    }

    // One event on a moving test camera, detected on the alarm's own
    // threads; the number of motion frames handled. With quitMidEvent the
    // program is told to quit (as SIGTERM does) while the camera still
    // moves, the delivery worker ending first: the detector ends the event,
    // and the camera closes.
    uint64_t RunOneEvent(bool quitMidEvent = false) {
        CTestCamera* camera = new CTestCamera;
        CCaptureDevice device;
        EXPECT_TRUE(device.open(camera, CCaptureService::kTestCameraName));
        BITMAPINFOHEADER wanted{};
        wanted.biWidth = 160;
        wanted.biHeight = 120;
        EXPECT_TRUE(device.setFormat(&wanted, 4));
        AlarmLinks links;
        links.cameraName = "Yard   NO.2";
        links.deliveryThread = [this] { return worker->threadId(); };
        links.outboxFolder = outbox.c_str();
        CMotionAlarm alarm(&device, &values, links);
        EXPECT_TRUE(alarm.enable(true));
        std::vector<std::vector<uint8_t>> frames(2, std::vector<uint8_t>(160 * 120 * 3, 0));
        for (uint8_t level : {80, 160, 240, 240, 240, 240, 240, 240})
            frames.emplace_back(160 * 120 * 3, quitMidEvent ? 0 : level);
        for (int i = 0; quitMidEvent && i < 200; ++i) // moving for the whole test
            frames.emplace_back(160 * 120 * 3, i % 2 ? 0 : 240);
        camera->setFrameSequence(std::move(frames));
        EXPECT_TRUE(device.start());
        if (quitMidEvent) {
            EXPECT_TRUE(WaitUntil([&] { return alarm.motionFramesPosted() >= 3; }));
            worker->stop(); // the worker may well end before the event does
            g_quit = 1;
        } else {
            EXPECT_TRUE(WaitUntil([&] { return alarm.motionEndsPosted() == 1; }));
        }
        device.stop();
        alarm.enable(false); // handles the queued end, or ends the event cut by the quit
        EXPECT_EQ(alarm.motionEndsPosted(), 1u);
        if (quitMidEvent) // frames that came after the quit are left out
            return ListFolder(pictures.path()).size();
        EXPECT_EQ(alarm.motionFramesLeftOut(), 0u);
        return alarm.motionFramesPosted();
    }

    // One archive per event, mailed and uploaded: the event's pictures (for
    // the mail) and its clip (for the upload); left behind: the pictures.
    void ExpectDelivered(uint64_t motionFrames) {
        // Mail and upload arrive independently, in either order, so both are awaited together.
        ASSERT_TRUE(WaitUntil(
            [&] { return mail.mails().size() == 1 && ListFolder(ftp.folder).size() == 1; }));
        const std::string eml = received.file("alarm.eml");
        WriteFileBytes(eml, mail.mails()[0]);
        const std::vector<std::string> attachments = SaveAttachments(eml, received.path());
        ASSERT_EQ(attachments.size(), 1u);
        const std::string uploaded = ftp.folder + "/" + ListFolder(ftp.folder)[0];
        EXPECT_EQ(ReadFileBytes(attachments[0]), ReadFileBytes(uploaded));
        bool intact = false;
        const std::vector<std::string> zipped = ZipEntries(attachments[0], &intact);
        EXPECT_TRUE(intact);
        EXPECT_EQ(Ending(zipped, ".jpg"), ListFolder(pictures.path()));
        EXPECT_EQ(Ending(zipped, ".jpg").size(), motionFrames);
        const std::vector<std::string> clip = Ending(zipped, ".avi");
        ASSERT_EQ(clip.size(), 1u);
        // Three motion frames, for example, give three pictures and one clip, four entries; the
        // exact total rules out stray files in the archive.
        EXPECT_EQ(zipped.size(), motionFrames + 1);

        // The -o option overwrites without asking; a prompt would leave the command waiting for
        // input.
        RunCommand("cd '" + received.path() + "' && unzip -qo '" + uploaded + "'");
        int status = -1;
        // -count_frames decodes the stream and counts what it finds, so the check does not rest on
        // the number written in the file header.
        const auto rows = Ffprobe("-count_frames -show_entries stream=codec_type,nb_read_frames",
                                  received.path() + "/" + clip[0], &status);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][0], "video");
        EXPECT_EQ(ToNumber(rows[0][1]), static_cast<long long>(motionFrames));
        EXPECT_EQ(rows[1][0], "subtitle");

        // SAVE_AVI is off, so the clip may exist in the archive only and not in the clip folder.
        EXPECT_TRUE(ListFolder(clips.path()).empty());
        // The servers can hold the data before the sender has finished tidying up, hence the waits
        // instead of immediate checks.
        EXPECT_TRUE(WaitUntil([&] { return Ending(ListFolder(home.path()), ".zip").empty(); }));
        EXPECT_TRUE(WaitUntil([&] { return ListFolder(outbox).empty(); }));
    }

    ProgramFolder home;
    TempDir pictures, clips, received;
    MailServer mail{0};
    FtpServer ftp{"camera", "s3cret"};
    CPanelValues values;
    CIniFile store;
    CRasDialer dialer{TestSubfolder("no-peers").c_str()};
    std::string outbox = TestSubfolder("outbox");
    // Declared last and so destroyed first, while the values, store and dialer handed to it still
    // exist.
    std::unique_ptr<CDeliveryWorker> worker;
};

} // namespace

TEST_F(AlarmDeliveryFixture, OneEventMailsThePicturesAndUploadsTheClip) {
    ASSERT_TRUE(worker->start());
    const uint64_t motionFrames = RunOneEvent();
    ASSERT_GE(motionFrames, 2u);
    ExpectDelivered(motionFrames);
}

// An event while no worker runs (quit under way, or not yet started) is
// kept in the outbox and sent by the next start.
TEST_F(AlarmDeliveryFixture, AnEventWithoutAWorkerIsSentAtItsNextStart) {
    const uint64_t motionFrames = RunOneEvent();
    ASSERT_GE(motionFrames, 2u);
    EXPECT_EQ(2u, ListFolder(outbox).size()); // the mail and the archive
    EXPECT_TRUE(mail.mails().empty());
    // The jobs were queued before this thread existed, so the worker has to find them in the
    // outbox folder and cannot rely on a message.
    ASSERT_TRUE(worker->start());
    ExpectDelivered(motionFrames);
}

// Quit during an event, the worker ending before the event: the archive
// of what the event saw until then still reaches the outbox, and the next
// start sends it.
TEST_F(AlarmDeliveryFixture, AnEventCutByQuitIsSentAtTheNextStart) {
    ASSERT_TRUE(worker->start());
    const uint64_t motionFrames = RunOneEvent(true);
    ASSERT_GE(motionFrames, 2u);
    EXPECT_EQ(2u, ListFolder(outbox).size()); // the mail and the archive
    EXPECT_TRUE(Ending(ListFolder(home.path()), ".zip").empty());
    g_quit = 0;
    ASSERT_TRUE(worker->start());
    ExpectDelivered(motionFrames);
}

// The record holds the event with its files and what became of each job:
// the mail refused for good (an unknown mailbox), the upload sent.
TEST_F(AlarmDeliveryFixture, TheEventRecordHoldsTheEventItsFilesAndItsJobStates) {
    values.set(Schema::MAIL_TO, "unknown@example.com");
    CEventRecord record;
    const std::string path = home.file("events.db");
    ASSERT_TRUE(record.start(path));
    ASSERT_TRUE(worker->start());
    const uint64_t motionFrames = RunOneEvent();
    ASSERT_GE(motionFrames, 2u);
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(ftp.folder).size() == 1; }));
    ASSERT_TRUE(
        WaitUntil([&] { return ListFolder(outbox) == std::vector<std::string>{"refused"}; }));
    worker->stop();
    record.stop();

    std::vector<EventRow> rows;
    std::string error;
    ASSERT_TRUE(CEventRecord::Read(path, {}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    const EventRow& event = rows[0];
    EXPECT_EQ(event.camera, "Yard   NO.2");
    EXPECT_EQ(event.state, "closed");
    EXPECT_EQ(event.motionFrames, static_cast<int64_t>(motionFrames));
    EXPECT_GT(event.largestChange_pct, 0);
    EXPECT_LE(event.largestChange_pct, 100);
    EXPECT_GT(event.length_ms, 0);
    std::map<std::string, int> kinds;
    for (const EventFileRow& file : event.files)
        ++kinds[file.kind];
    EXPECT_EQ(kinds["picture"], static_cast<int>(motionFrames));
    EXPECT_EQ(kinds["clip"], 1);
    EXPECT_EQ(kinds["archive"], 1);
    std::map<std::string, EventJobRow> jobs;
    for (const EventJobRow& job : event.jobs)
        jobs[job.kind] = job;
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs["mail"].state, "refused");
    EXPECT_NE(jobs["mail"].reason.find("550"), std::string::npos) << jobs["mail"].reason;
    EXPECT_EQ(jobs["upload"].state, "sent");
}
