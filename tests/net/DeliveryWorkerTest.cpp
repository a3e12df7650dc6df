#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

#include "NetTestSupport.h"
#include "base/CMsgQueue.h"
#include "base/Thread.h"
#include "net/CDeliveryWorker.h"
#include "net/CMailMessage.h"
#include "net/CRasDialer.h"
#include "settings/CIniFile.h"
#include "settings/CPanelValues.h"
#include "settings/SettingsSchema.h"

namespace {

class SwitchedOnline : public IOnlineCheck {
  public:
    explicit SwitchedOnline(const std::atomic<bool>& online) : m_online(online) {}
    bool isOnline() override { return m_online.load(); }

  private:
    const std::atomic<bool>& m_online;
};

std::string Bytes(const CByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<size_t>(buffer.length()));
}

size_t CountFrom(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++count;
    return count;
}

struct WorkerFixture : ::testing::Test {
    void SetUp() override {
        outbox = TestSubfolder("outbox");
        archives = TestSubfolder("archives");
        dialer = std::make_unique<CRasDialer>(TestSubfolder("no-peers").c_str());
        dialer->setStopFlag(&quit);
        panel.set(Schema::MAIL_FROM, "alarm@example.com");
        panel.set(Schema::MAIL_TO, "guard@example.com");
        panel.set(Schema::MAIL_SVR, "127.0.0.1");
        panel.set(Schema::FTP_SVR, "127.0.0.1");
        panel.set(Schema::FTP_USR, "camera");
        panel.set(Schema::RAS_ENTRY, "nope");
        panel.storeFtpPassword(store, "s3cret");
        // A stored login that must stay unused while the check box is off.
        store.setString(SECTION_SERVER_ACCOUNT, "MAIL_AUTH_USR", "dXNlcg==");
        store.setString(SECTION_SERVER_ACCOUNT, "MAIL_AUTH_PASSWD", "c2VjcmV0");
    }
    void TearDown() override { StopWorker(); }

    void StartWorker(int mailPort, int ftpPort, int replyTimeout_ms = 3000) {
        store.setInt(SECTION_SERVER_ACCOUNT, "MAIL_PORT", mailPort);
        DeliveryOptions options;
        options.outboxFolder = outbox.c_str();
        options.replyTimeout_ms = replyTimeout_ms;
        options.ftpPort = ftpPort;
        options.retryInterval_ms = 300;
        options.poll_ms = 20;
        worker = std::make_unique<CDeliveryWorker>(
            panel, store, *dialer, std::make_unique<SwitchedOnline>(online), options);
        worker->setStopFlag(&quit);
        ASSERT_TRUE(worker->start());
        ASSERT_NE(0u, worker->threadId());
    }
    void StopWorker() {
        if (!worker)
            return;
        quit = 1;
        worker->stop();
        worker.reset();
    }

    // Posts a composed alarm mail; its bytes are returned for comparison.
    std::string PostMail(const char* body) {
        CMailMessage* mail = new CMailMessage;
        mail->from = "alarm@example.com";
        mail->subject = "Motion";
        mail->body = body;
        mail->addRecipient("guard@example.com", nullptr);
        EXPECT_TRUE(mail->compose());
        const std::string bytes = Bytes(mail->message());
        EXPECT_TRUE(CMsgQueue::post(worker->threadId(), MSG_SEND_MAIL,
                                    reinterpret_cast<uintptr_t>(mail), 0));
        return bytes;
    }
    // Posts an upload of a fresh archive; returns its path.
    std::string PostFile(const char* name, const std::string& bytes) {
        const std::string path = archives + "/" + name;
        WriteFileBytes(path, bytes);
        EXPECT_TRUE(CMsgQueue::post(worker->threadId(), MSG_SEND_FTP,
                                    reinterpret_cast<uintptr_t>(new CStr(path.c_str())),
                                    reinterpret_cast<uintptr_t>(new CStr(name))));
        return path;
    }

    std::atomic<int> quit{0};
    std::atomic<bool> online{true};
    std::string outbox;
    std::string archives;
    CPanelValues panel;
    CIniFile store;
    std::unique_ptr<CRasDialer> dialer;
    std::unique_ptr<CDeliveryWorker> worker;
};

} // namespace

TEST_F(WorkerFixture, FourJobsInPostingOrder) {
    MailServer mail(0);
    FtpServer ftp("camera", "s3cret");
    StartWorker(mail.port, ftp.port);
    LogWatch watch;
    const std::string first = PostMail("first alarm");
    const std::string firstArchive = PostFile("first.zip", "first archive");
    const std::string second = PostMail("second alarm");
    const std::string secondArchive = PostFile("second.zip", "second archive");
    ASSERT_TRUE(WaitUntil(
        [&] {
            return mail.mails().size() == 2 &&
                   ReadFileBytes(ftp.folder + "/second.zip") == "second archive";
        },
        20000))
        << watch.text();
    EXPECT_EQ(first + "\r\n", mail.mails()[0]);
    EXPECT_EQ(second + "\r\n", mail.mails()[1]);
    EXPECT_EQ("first archive", ReadFileBytes(ftp.folder + "/first.zip"));
    EXPECT_EQ("second archive", ReadFileBytes(ftp.folder + "/second.zip"));
    ASSERT_TRUE(WaitUntil([&] { return access(secondArchive.c_str(), F_OK) != 0; }, 2000));
    EXPECT_NE(0, access(firstArchive.c_str(), F_OK));
    EXPECT_TRUE(ListFolder(outbox).empty());

    std::string order;
    for (const std::string& message : watch.messages()) {
        if (message.rfind("Snd:MAIL From", 0) == 0)
            order += "M";
        if (message.rfind("Prepare to FTP file", 0) == 0)
            order += "F";
    }
    EXPECT_EQ("MFMF", order) << watch.text();
    EXPECT_EQ(std::string::npos, watch.text().find("auth login")); // check box off
}

TEST_F(WorkerFixture, StoredLoginServesWhenTheBoxIsTicked) {
    MailServer mail(0, "user", "secret");
    panel.set(Schema::MAIL_NEED_AUTH, true);
    StartWorker(mail.port, FreePort());
    LogWatch watch;
    const std::string bytes = PostMail("with login");
    ASSERT_TRUE(WaitUntil([&] { return mail.mails().size() == 1; }, 10000)) << watch.text();
    EXPECT_EQ(bytes + "\r\n", mail.mails()[0]);
    EXPECT_NE(std::string::npos, mail.envelopes()[0].find("\"login\": true"));
    EXPECT_EQ(std::string::npos, watch.text().find("dXNlcg=="));
    EXPECT_EQ(std::string::npos, watch.text().find("c2VjcmV0"));
}

TEST_F(WorkerFixture, OfflineJobsWaitInTheOutboxUntilOnline) {
    MailServer mail(0);
    FtpServer ftp("camera", "s3cret");
    online = false;
    StartWorker(mail.port, ftp.port);
    LogWatch watch;
    const std::string bytes = PostMail("while offline");
    const std::string archive = PostFile("offline.zip", "offline archive");
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).size() == 2; }, 10000)) << watch.text();
    EXPECT_NE(0, access(archive.c_str(), F_OK)); // moved, not copied
    EXPECT_EQ(2u,
              CountFrom(watch.text(), "Offline and dialing failed: the job waits in the outbox\n"));
    EXPECT_NE(std::string::npos, watch.text().find("Dial-up connection \"nope\" is not a peer"));
    EXPECT_TRUE(mail.mails().empty());

    online = true;
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).empty(); }, 10000)) << watch.text();
    ASSERT_EQ(1u, mail.mails().size());
    EXPECT_EQ(bytes + "\r\n", mail.mails()[0]);
    // The outbox lets go of the archive once the server confirmed it.
    EXPECT_EQ("offline archive", ReadFileBytes(ftp.folder + "/offline.zip"));
}

TEST_F(WorkerFixture, MailPostedUncomposedIsComposedAndKept) {
    online = false;
    StartWorker(FreePort(), FreePort());
    CMailMessage* mail = new CMailMessage;
    mail->from = "alarm@example.com";
    mail->addRecipient("guard@example.com", nullptr);
    ASSERT_TRUE(
        CMsgQueue::post(worker->threadId(), MSG_SEND_MAIL, reinterpret_cast<uintptr_t>(mail), 0));
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).size() == 1; }, 5000));
    EXPECT_EQ(
        0u,
        ReadFileBytes(outbox + "/" + ListFolder(outbox)[0]).find("From: <alarm@example.com>\r\n"));
}

TEST_F(WorkerFixture, ServersThatComeBackGetTheKeptJobs) {
    const int mailPort = FreePort();
    const int ftpPort = FreePort();
    StartWorker(mailPort, ftpPort);
    LogWatch watch;
    const std::string bytes = PostMail("server was down");
    PostFile("down.zip", "archive while down");
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).size() == 2; }, 10000)) << watch.text();
    EXPECT_NE(std::string::npos, watch.text().find("Failed to connect FTP server."));

    MailServer mail(0, "", "", mailPort);
    FtpServer ftp("camera", "s3cret", ftpPort);
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).empty(); }, 10000)) << watch.text();
    ASSERT_EQ(1u, mail.mails().size());
    EXPECT_EQ(bytes + "\r\n", mail.mails()[0]);
    EXPECT_EQ("archive while down", ReadFileBytes(ftp.folder + "/down.zip"));
}

TEST_F(WorkerFixture, NewSettingsServeTheKeptJob) {
    FtpServer ftp("camera", "s3cret");
    panel.storeFtpPassword(store, "wrong");
    StartWorker(FreePort(), ftp.port);
    PostFile("retry.zip", "retried archive");
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).size() == 1; }, 10000));
    panel.storeFtpPassword(store, "s3cret");
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).empty(); }, 10000));
    EXPECT_EQ("retried archive", ReadFileBytes(ftp.folder + "/retry.zip"));
}

TEST_F(WorkerFixture, StopDuringAStalledJobEndsWithinTheReplyLimit) {
    ScriptedServer stalled({ScriptedServer::Hang()});
    StartWorker(stalled.port(), FreePort(), 1000);
    LogWatch watch;
    PostMail("stalled");
    PostMail("queued behind it");
    ASSERT_TRUE(
        WaitUntil([&] { return watch.text().find(" connected\n") != std::string::npos; }, 5000));
    const uint32_t start_ms = TickCount_ms();
    StopWorker();
    EXPECT_LT(TickCount_ms() - start_ms,
              4000u); // the 1 s reply limit, with room for a busy machine
    // Neither the stalled mail nor the queued one is lost.
    EXPECT_EQ(2u, ListFolder(outbox).size()) << watch.text();
}

TEST_F(WorkerFixture, KeptJobsOfAnEarlierRunAreSentAtStartUnlessTooOld) {
    MailServer mail(0);
    CMailMessage kept;
    kept.from = "alarm@example.com";
    kept.addRecipient("guard@example.com", nullptr);
    kept.body = "kept last time";
    ASSERT_TRUE(kept.compose());
    char fresh[64], old[64];
    const time_t now = time(nullptr), twoDaysAgo = now - 2 * 24 * 3600;
    strftime(fresh, sizeof fresh, "%Y%m%d-%H%M%S-0000-mail.eml", gmtime(&now));
    strftime(old, sizeof old, "%Y%m%d-%H%M%S-0000-mail.eml", gmtime(&twoDaysAgo));
    WriteFileBytes(outbox + "/" + fresh, Bytes(kept.message()));
    WriteFileBytes(outbox + "/" + old, Bytes(kept.message()));
    LogWatch watch;
    StartWorker(mail.port, FreePort());
    ASSERT_TRUE(WaitUntil([&] { return mail.mails().size() == 1; }, 10000)) << watch.text();
    EXPECT_EQ(Bytes(kept.message()) + "\r\n", mail.mails()[0]);
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).size() == 1; }, 2000));
    EXPECT_EQ(std::vector<std::string>{old}, ListFolder(outbox));
    SleepMs(700); // a few retry rounds: the old job is named once and never sent
    EXPECT_EQ(1u, mail.mails().size());
    EXPECT_EQ(1u, CountFrom(watch.text(),
                            std::string(old) + " is older than 24 hours and is no longer sent\n"));
}

TEST_F(WorkerFixture, EverySecurityAndTransferModeDelivers) {
    TrustTestCertificate(true);
    FtpServer ftp("camera", "s3cret");
    panel.set(Schema::MAIL_SVR, "localhost");
    struct Case {
        int security;
        int passive;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const Case& c : cases) {
        MailServer mail(c.security);
        store.setInt(SECTION_SERVER_ACCOUNT, "MAIL_SECURITY", c.security);
        store.setInt(SECTION_SERVER_ACCOUNT, "FTP_PASSIVE", c.passive);
        StartWorker(mail.port, ftp.port);
        LogWatch watch;
        const std::string bytes = PostMail("secured");
        const std::string name = "mode" + std::to_string(c.security) + ".zip";
        PostFile(name.c_str(), "archive " + name);
        ASSERT_TRUE(WaitUntil(
            [&] {
                return mail.mails().size() == 1 &&
                       ReadFileBytes(ftp.folder + "/" + name) == "archive " + name;
            },
            10000))
            << c.security << watch.text();
        EXPECT_EQ(bytes + "\r\n", mail.mails()[0]);
        EXPECT_EQ("archive " + name, ReadFileBytes(ftp.folder + "/" + name));
        EXPECT_NE(std::string::npos,
                  mail.envelopes()[0].find(c.security ? "\"tls\": true" : "\"tls\": false"));
        StopWorker();
        quit = 0;
    }
}
