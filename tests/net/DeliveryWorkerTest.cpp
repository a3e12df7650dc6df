#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <set>
#include <string>

#include "NetTestSupport.h"
#include "base/CMsgQueue.h"
#include "base/DateTime.h"
#include "base/FileUtil.h"
#include "base/OperatorNotice.h"
#include "base/Thread.h"
#include "events/CEventRecord.h"
#include "net/CDeliveryWorker.h"
#include "net/CMailMessage.h"
#include "net/COutbox.h"
#include "net/CRasDialer.h"
#include "net/CSmtpClient.h"
#include "settings/CIniFile.h"
#include "settings/CPanelValues.h"
#include "settings/SettingsSchema.h"

namespace {

// Answers from a flag the test owns, whatever server is asked for. The worker owns this object but
// the flag is held by reference, so a test can change the answer while the worker runs, and the
// flag has to outlive the worker.
class SwitchedOnline : public IOnlineCheck {
  public:
    explicit SwitchedOnline(const std::atomic<bool>& online) : m_online(online) {}
    bool isOnline(const char*) override { return m_online.load(); }

  private:
    const std::atomic<bool>& m_online;
};

// Takes the length from the buffer, so a zero byte inside a message does not cut the comparison
// short.
std::string Bytes(const CByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<size_t>(buffer.length()));
}

// The status bar shows the start of a notice, on one line: it must say
// what happened first.
bool Leads(const CStr& notice, const std::string& start) {
    const std::string text = notice.c_str();
    return text.rfind(start, 0) == 0 && text.find_first_of("\r\n") == std::string::npos;
}

// Counts without overlap, because the search goes on behind the match: "aa" is found twice in
// "aaaa". The part must not be empty, or the position would never advance.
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
        // No peer file is put into this folder, so the entry name "nope" set below cannot be
        // dialed and an offline worker stays offline.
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
    // Also reached when an ASSERT ended the test early, so the thread is stopped before the
    // settings and flags it uses are destroyed.
    void TearDown() override { StopWorker(); }

    void StartWorker(int mailPort, int ftpPort, int replyTimeout_ms = 3000) {
        store.setInt(SECTION_SERVER_ACCOUNT, "MAIL_PORT", mailPort);
        store.setInt(SECTION_SERVER_ACCOUNT, "FTP_PORT", ftpPort);
        DeliveryOptions options;
        options.outboxFolder = outbox.c_str();
        options.replyTimeout_ms = replyTimeout_ms;
        options.retryInterval_ms = retryInterval_ms;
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

    // Zero stands for "no worker to tell"; the job is then just kept in the folder.
    uint32_t WorkerId() const { return worker ? worker->threadId() : 0; }
    // Posts a composed alarm mail; its bytes are returned for comparison.
    std::string PostMail(const char* body, const char* to = "guard@example.com") {
        CMailMessage mail;
        mail.from = "alarm@example.com";
        mail.subject = "Motion";
        mail.body = body;
        mail.addRecipient(to, nullptr);
        // Composed here and not left to the worker, so that the exact bytes are known before the
        // job is posted.
        EXPECT_TRUE(mail.compose());
        EXPECT_TRUE(CDeliveryWorker::PostMail(mail, outbox.c_str(), WorkerId()));
        return Bytes(mail.message());
    }
    // Posts an upload of a fresh archive; returns its path.
    std::string PostFile(const char* name, const std::string& bytes) {
        const std::string path = archives + "/" + name;
        WriteFileBytes(path, bytes);
        // The file is handed over with the job: the returned path is expected to vanish, and the
        // server stores the bytes under the bare name.
        EXPECT_TRUE(CDeliveryWorker::PostUpload(path.c_str(), name, outbox.c_str(), WorkerId()));
        return path;
    }
    // The jobs a server refused for good.
    std::vector<std::string> Refused() const { return ListFolder(outbox + "/refused"); }

    // Members are destroyed in reverse order, so the flags, folders and settings declared here
    // outlive the dialer and the worker that refer to them.
    std::atomic<int> quit{0};
    std::atomic<bool> online{true};
    // Short, so that a test sees several retry rounds within a second.
    int retryInterval_ms = 300;
    std::string outbox;
    std::string archives;
    CPanelValues panel;
    CIniFile store;
    std::unique_ptr<CRasDialer> dialer;
    // Declared after the dialer, which it uses by reference, so that it is destroyed first.
    std::unique_ptr<CDeliveryWorker> worker;
};

// An instant of 2026-12-15 (UTC), the day the test outboxes are kept.
time_t Dec15At(int hour) {
    struct tm kept {};
    kept.tm_year = 2026 - 1900;
    kept.tm_mon = 11;
    kept.tm_mday = 15;
    kept.tm_hour = hour;
    return timegm(&kept);
}

} // namespace

// Mails and uploads are posted in turn, so a worker that handled one kind before the other would
// show up as "MMFF" instead of "MFMF".
TEST_F(WorkerFixture, FourJobsInPostingOrder) {
    MailServer mail(0);
    FtpServer ftp("camera", "s3cret");
    StartWorker(mail.port, ftp.port);
    LogWatch watch;
    const std::string first = PostMail("first alarm");
    const std::string firstArchive = PostFile("first.zip", "first archive");
    const std::string second = PostMail("second alarm");
    const std::string secondArchive = PostFile("second.zip", "second archive");
    // The second mail and the second archive are the last job of each kind; with both there, the
    // checks on the earlier ones need no wait of their own.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return mail.mails().size() == 2 &&
                   ReadFileBytes(ftp.folder + "/second.zip") == "second archive";
        },
        20000))
        << watch.text();
    // The server's copy ends with one line break more than the composed message.
    EXPECT_EQ(first + "\r\n", mail.mails()[0]);
    EXPECT_EQ(second + "\r\n", mail.mails()[1]);
    EXPECT_EQ("first archive", ReadFileBytes(ftp.folder + "/first.zip"));
    EXPECT_EQ("second archive", ReadFileBytes(ftp.folder + "/second.zip"));
    ASSERT_TRUE(WaitUntil([&] { return access(secondArchive.c_str(), F_OK) != 0; }, 2000));
    EXPECT_NE(0, access(firstArchive.c_str(), F_OK));
    // The server has the bytes before the worker has read the final reply and removed its job, so
    // an empty outbox has to be waited for.
    EXPECT_TRUE(WaitUntil([&] { return ListFolder(outbox).empty(); }, 2000));

    std::string order;
    // Builds one letter per attempt from the log. Searching backwards from position 0 matches at
    // the start of a message only, so a message that merely quotes the text is not counted. A
    // repeated attempt would add a letter and fail the comparison too.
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
    // The login has been in the store since SetUp; this setting alone makes the worker use it.
    panel.set(Schema::MAIL_NEED_AUTH, true);
    StartWorker(mail.port, FreePort());
    LogWatch watch;
    const std::string bytes = PostMail("with login");
    ASSERT_TRUE(WaitUntil([&] { return mail.mails().size() == 1; }, 10000)) << watch.text();
    EXPECT_EQ(bytes + "\r\n", mail.mails()[0]);
    EXPECT_NE(std::string::npos, mail.envelopes()[0].find("\"login\": true"));
    // Neither stored login value may turn up in the log, although both were used for this
    // delivery.
    EXPECT_EQ(std::string::npos, watch.text().find("dXNlcg=="));
    EXPECT_EQ(std::string::npos, watch.text().find("c2VjcmV0"));
}

TEST_F(WorkerFixture, OfflineJobsWaitInTheOutboxUntilOnline) {
    MailServer mail(0);
    FtpServer ftp("camera", "s3cret");
    // Set before the worker starts, so that its first look at the connection already finds it
    // offline.
    online = false;
    StartWorker(mail.port, ftp.port);
    LogWatch watch;
    const std::string bytes = PostMail("while offline");
    const std::string archive = PostFile("offline.zip", "offline archive");
    // Waiting for the second message shows that the worker keeps the jobs beyond the first failure
    // to get online.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return CountFrom(watch.text(),
                             "Offline and dialing failed: the job waits in the outbox\n") >= 2;
        },
        10000))
        << watch.text();
    EXPECT_EQ(2u, ListFolder(outbox).size());
    EXPECT_NE(0, access(archive.c_str(), F_OK)); // moved, not copied
    EXPECT_NE(std::string::npos, watch.text().find("Dial-up connection \"nope\" is not a peer"));
    EXPECT_TRUE(mail.mails().empty());

    // Nothing is posted after this, so it is the retry interval that has to bring the worker back
    // to the kept jobs.
    online = true;
    // A job leaves the outbox after its delivery, so once the folder is empty the servers can be
    // checked without waiting.
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).empty(); }, 10000)) << watch.text();
    ASSERT_EQ(1u, mail.mails().size());
    EXPECT_EQ(bytes + "\r\n", mail.mails()[0]);
    // The outbox lets go of the archive once the server confirmed it.
    EXPECT_EQ("offline archive", ReadFileBytes(ftp.folder + "/offline.zip"));
}

// Without a route and with nothing to dial, the log names what is wrong
// (the server as typed, or none set) instead of a failed dial of "".
TEST_F(WorkerFixture, UnreachableServerWithNothingToDialIsNamedInTheLog) {
    struct Row {
        bool mail;
        const char* server;
        const char* said;
    };
    const Row rows[] = {
        {true, "127.0.0.1:2626",
         "No route to the mail server \"127.0.0.1:2626\" (its name does not resolve or no "
         "network leads to it) and no dial-up connection is chosen: the job waits in the outbox"},
        {false, "ftp.example.invalid",
         "No route to the FTP server \"ftp.example.invalid\" (its name does not resolve or no "
         "network leads to it) and no dial-up connection is chosen: the job waits in the outbox"},
        {true, "", "No mail server is set: the job waits in the outbox"},
        {false, "", "No FTP server is set: the job waits in the outbox"},
    };
    online = false;
    panel.set(Schema::RAS_ENTRY, "");
    StartWorker(FreePort(), FreePort());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.said);
        panel.set(row.mail ? Schema::MAIL_SVR : Schema::FTP_SVR, row.server);
        LogWatch watch;
        if (row.mail)
            PostMail("unreachable");
        else
            PostFile("unreachable.zip", "archive");
        ASSERT_TRUE(
            WaitUntil([&] { return watch.text().find(row.said) != std::string::npos; }, 10000))
            << watch.text();
        EXPECT_EQ(std::string::npos, watch.text().find("is not a peer"));
        EXPECT_EQ(std::string::npos, watch.text().find("Offline and dialing failed"));
        panel.set(row.mail ? Schema::MAIL_SVR : Schema::FTP_SVR, "127.0.0.1");
    }
}

// A job that must wait for a server is told to the operator at its first
// failed try, with the reason, and not again at every retry.
TEST_F(WorkerFixture, AJobThatMustWaitIsToldOnceAtItsFirstFailedTry) {
    struct Row {
        bool mail;
        const char* told;
        const char* tryLine;
    };
    const Row rows[] = {
        {true, "Alarm mail not sent yet: no connection: Connection refused; it waits",
         "Failed to connect server at"},
        {false, "Alarm upload not sent yet: FTP login failed: ", "Prepare to FTP file"},
    };
    StartWorker(FreePort(), FreePort());
    uint64_t seen = 0;
    CStr notice;
    TakeOperatorNotice(seen, notice);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.told);
        LogWatch watch;
        if (row.mail)
            PostMail("server down");
        else
            PostFile("down.zip", "archive");
        ASSERT_TRUE(WaitUntil([&] { return TakeOperatorNotice(seen, notice); }, 10000))
            << watch.text();
        EXPECT_TRUE(Leads(notice, row.told)) << notice.c_str();
        ASSERT_TRUE(WaitUntil([&] { return CountFrom(watch.text(), row.tryLine) >= 3; }, 10000))
            << watch.text();
        EXPECT_FALSE(TakeOperatorNotice(seen, notice)) << notice.c_str();
    }
}

// With no worker running the job is kept all the same, for the next start.
TEST_F(WorkerFixture, MailPostedUncomposedIsComposedAndKept) {
    CMailMessage mail;
    mail.from = "alarm@example.com";
    mail.addRecipient("guard@example.com", nullptr);
    ASSERT_TRUE(CDeliveryWorker::PostMail(mail, outbox.c_str(), 0));
    ASSERT_EQ(1u, ListFolder(outbox).size());
    // Position 0 means the kept file begins with the From header: it holds the message itself,
    // with nothing put in front of it.
    EXPECT_EQ(
        0u,
        ReadFileBytes(outbox + "/" + ListFolder(outbox)[0]).find("From: <alarm@example.com>\r\n"));
}

TEST_F(WorkerFixture, ServersThatComeBackGetTheKeptJobs) {
    // The numbers are chosen before any server listens on them. The worker gets them at its start,
    // and the servers opened later must use the same ones to be found.
    const int mailPort = FreePort();
    const int ftpPort = FreePort();
    StartWorker(mailPort, ftpPort);
    LogWatch watch;
    const std::string bytes = PostMail("server was down");
    PostFile("down.zip", "archive while down");
    ASSERT_TRUE(WaitUntil(
        [&] { return watch.text().find("Failed to connect FTP server.") != std::string::npos; },
        10000))
        << watch.text();
    EXPECT_EQ(2u, ListFolder(outbox).size());

    MailServer mail(0, "", "", mailPort);
    FtpServer ftp("camera", "s3cret", ftpPort);
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).empty(); }, 10000)) << watch.text();
    ASSERT_EQ(1u, mail.mails().size());
    EXPECT_EQ(bytes + "\r\n", mail.mails()[0]);
    EXPECT_EQ("archive while down", ReadFileBytes(ftp.folder + "/down.zip"));
}

// A refusal for good (530 login incorrect, 550 no such file) is not tried
// again: the job goes aside, the operator is told, and the next goes on.
TEST_F(WorkerFixture, RefusedUploadsGoAsideAndTheNextJobGoesOn) {
    FtpServer ftp("camera", "s3cret");
    mkdir((ftp.folder + "/taken.zip").c_str(), 0700); // a folder cannot be stored onto
    panel.storeFtpPassword(store, "wrong");
    uint64_t seen = 0;
    CStr notice;
    TakeOperatorNotice(seen, notice);
    StartWorker(FreePort(), ftp.port);
    LogWatch watch;
    PostFile("login.zip", "refused login");
    ASSERT_TRUE(WaitUntil([&] { return Refused().size() == 1; }, 10000)) << watch.text();
    ASSERT_TRUE(WaitUntil([&] { return !ftp.logins().empty(); }, 2000));
    EXPECT_EQ(std::vector<std::string>{"failed camera"}, ftp.logins());
    ASSERT_TRUE(WaitUntil([&] { return TakeOperatorNotice(seen, notice); }, 2000));
    EXPECT_TRUE(Leads(notice, "Alarm upload not sent, refused for good: ")) << notice.c_str();

    panel.storeFtpPassword(store, "s3cret");
    PostFile("taken.zip", "refused name");
    PostFile("next.zip", "next archive");
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFileBytes(ftp.folder + "/next.zip") == "next archive"; }, 10000))
        << watch.text();
    ASSERT_TRUE(WaitUntil([&] { return Refused().size() == 2; }, 2000)) << watch.text();
    ASSERT_TRUE(
        WaitUntil([&] { return ListFolder(outbox) == std::vector<std::string>{"refused"}; }, 2000));
    EXPECT_EQ(3u, CountFrom(watch.text(), "Prepare to FTP file")); // each tried once
}

// The same for a mail the server refuses (550 no such mailbox): it goes
// aside with the server's reason, the younger mail is delivered, and the
// refused one is not tried again. Needs the SMTP client's verdict on the
// reply (refusedForGood and failureReason).
TEST_F(WorkerFixture, RefusedMailGoesAsideAndTheNextIsDelivered) {
    MailServer mail(0);
    uint64_t seen = 0;
    CStr notice;
    TakeOperatorNotice(seen, notice);
    StartWorker(mail.port, FreePort());
    LogWatch watch;
    PostMail("nobody reads this", "unknown@example.com");
    const std::string bytes = PostMail("the guard reads this");
    ASSERT_TRUE(WaitUntil([&] { return mail.mails().size() == 1; }, 10000)) << watch.text();
    EXPECT_EQ(bytes + "\r\n", mail.mails()[0]);
    ASSERT_TRUE(WaitUntil([&] { return Refused().size() == 1; }, 2000)) << watch.text();
    ASSERT_TRUE(
        WaitUntil([&] { return ListFolder(outbox) == std::vector<std::string>{"refused"}; }, 2000));
    ASSERT_TRUE(WaitUntil([&] { return TakeOperatorNotice(seen, notice); }, 2000));
    EXPECT_TRUE(Leads(notice, "Alarm mail not sent, refused for good: 550")) << notice.c_str();
    SleepMs(700); // retry rounds: the refused mail is not tried again
    EXPECT_EQ(2u, CountFrom(watch.text(), "Snd:MAIL From")) << watch.text();
}

// A job waiting for its next try costs nothing: the outbox is read when a
// job is posted or due, never polled.
TEST_F(WorkerFixture, AWaitingJobIsNotPolled) {
    // Far longer than the test, so no retry falls into the measured second.
    retryInterval_ms = 60000;
    StartWorker(FreePort(), FreePort());
    LogWatch watch;
    PostFile("waits.zip", "waits a minute");
    ASSERT_TRUE(WaitUntil(
        [&] { return watch.text().find("Failed to connect FTP server.") != std::string::npos; },
        10000));
    // Leaves the worker time to finish with the failed job before the count is taken as the
    // starting value.
    SleepMs(100);
    const uint64_t looks = worker->outboxLooks();
    SleepMs(1000);
    // One look is allowed for work still under way; reading the folder at short intervals would
    // give many more in a second.
    EXPECT_LE(worker->outboxLooks() - looks, 1u);
    EXPECT_EQ(1u, ListFolder(outbox).size());
}

// A job that fails for a passing reason (its mail server is down) waits
// for its next round; the younger upload goes on at once.
TEST_F(WorkerFixture, ATemporaryFailureHoldsBackNoOtherJob) {
    retryInterval_ms = 60000;
    FtpServer ftp("camera", "s3cret");
    StartWorker(FreePort(), ftp.port);
    LogWatch watch;
    PostMail("server is down");
    PostFile("goes.zip", "goes on");
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFileBytes(ftp.folder + "/goes.zip") == "goes on"; }, 10000))
        << watch.text();
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).size() == 1; }, 2000));
    EXPECT_NE(std::string::npos, ListFolder(outbox)[0].find("-mail.eml"));
    EXPECT_EQ(1u, CountFrom(watch.text(), "Failed to connect server at")) << watch.text();
}

// A job that failed for a passing reason waits a whole retry interval.
TEST_F(WorkerFixture, AFailedJobIsTriedAgainAfterTheRetryInterval) {
    retryInterval_ms = 400;
    StartWorker(FreePort(), FreePort());
    LogWatch watch;
    const uint32_t start_ms = TickCount_ms();
    PostFile("later.zip", "tried three times");
    ASSERT_TRUE(
        WaitUntil([&] { return CountFrom(watch.text(), "Prepare to FTP file") >= 3; }, 10000))
        << watch.text();
    // Three attempts have two intervals between them, so at least 800 ms must pass. The clock was
    // read before posting, so a slow machine can only lengthen the time. Unsigned subtraction
    // stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
    EXPECT_GE(TickCount_ms() - start_ms, 2u * 400u);
    EXPECT_EQ(1u, ListFolder(outbox).size());
}

// Quit ends an upload whose server went silent long before its reply limit;
// the job stays for the next start.
TEST_F(WorkerFixture, StopEndsAStalledUploadAndKeepsIt) {
    // Greets the client, takes one command and never answers it, which leaves the upload waiting
    // for a reply.
    ScriptedServer stalled({ScriptedServer::Send("220 ready\r\n"), ScriptedServer::ReadLine(),
                            ScriptedServer::Hang()});
    StartWorker(FreePort(), stalled.port(), 30000);
    LogWatch watch;
    PostFile("stalled.zip", "stalled archive");
    // One line received means the worker has sent its command and is now in that wait; stopping
    // earlier would test something else.
    ASSERT_TRUE(WaitUntil([&] { return stalled.lines().size() == 1; }, 5000)) << watch.text();
    const uint32_t start_ms = TickCount_ms();
    StopWorker();
    EXPECT_LT(TickCount_ms() - start_ms, 5000u); // the point: not the 30 s reply limit
    EXPECT_EQ(1u, ListFolder(outbox).size()) << watch.text();
    EXPECT_NE(std::string::npos, watch.text().find("Delivery stopped: the job under way waits"));
}

// The same for a mail whose server went silent. Needs the connection's stop
// flag (CTcpClient::setStopFlag).
TEST_F(WorkerFixture, StopEndsAStalledMailAndKeepsIt) {
    // Accepts the connection but sends no greeting, so the client already waits for its first
    // reply.
    ScriptedServer stalled({ScriptedServer::Hang()});
    StartWorker(stalled.port(), FreePort(), 30000);
    LogWatch watch;
    PostMail("stalled");
    // This server reads no line that could be waited for, so the log has to show that the
    // connection stands.
    ASSERT_TRUE(
        WaitUntil([&] { return watch.text().find(" connected\n") != std::string::npos; }, 5000));
    const uint32_t start_ms = TickCount_ms();
    StopWorker();
    EXPECT_LT(TickCount_ms() - start_ms, 5000u); // the point: not the 30 s reply limit
    EXPECT_EQ(1u, ListFolder(outbox).size()) << watch.text();
}

TEST_F(WorkerFixture, StopDuringAStalledJobEndsWithinTheReplyLimit) {
    ScriptedServer stalled({ScriptedServer::Hang()});
    // With a limit of 1 s the wait ends soon in any case; what matters here is that both jobs
    // survive the stop.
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
    uint64_t seen = 0;
    CStr notice;
    TakeOperatorNotice(seen, notice);
    StartWorker(mail.port, FreePort());
    ASSERT_TRUE(WaitUntil([&] { return mail.mails().size() == 1; }, 10000)) << watch.text();
    EXPECT_EQ(Bytes(kept.message()) + "\r\n", mail.mails()[0]);
    ASSERT_TRUE(WaitUntil([&] { return ListFolder(outbox).size() == 1; }, 2000));
    EXPECT_EQ(std::vector<std::string>{old}, ListFolder(outbox));
    SleepMs(700); // a few retry rounds: the old job is named once and never sent
    EXPECT_EQ(1u, mail.mails().size());
    EXPECT_EQ(1u, CountFrom(watch.text(),
                            std::string(old) + " is older than 24 hours and is no longer sent\n"));
    ASSERT_TRUE(TakeOperatorNotice(seen, notice));
    EXPECT_TRUE(Leads(notice, "Alarm mail kept for more than 24 hours is no longer sent: "))
        << notice.c_str();
}

TEST_F(WorkerFixture, EverySecurityAndTransferModeDelivers) {
    TrustTestCertificate(true);
    FtpServer ftp("camera", "s3cret");
    panel.set(Schema::MAIL_SVR, "localhost");
    // Security 0 is expected to give a plain connection, 1 and 2 a TLS one. The cases also cover
    // both FTP transfer modes.
    struct Case {
        int security;
        int passive;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const Case& c : cases) {
        // A new server for each case starts with no mails, so waiting for exactly one works in
        // every round.
        MailServer mail(c.security);
        store.setInt(SECTION_SERVER_ACCOUNT, "MAIL_SECURITY", c.security);
        store.setInt(SECTION_SERVER_ACCOUNT, "FTP_PASSIVE", c.passive);
        StartWorker(mail.port, ftp.port);
        LogWatch watch;
        const std::string bytes = PostMail("secured");
        // The FTP folder is shared by the cases; a name for each mode keeps an archive of an
        // earlier round from passing as this one.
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
        // StopWorker left the flag raised, and the next worker would take it as an order to quit.
        quit = 0;
    }
}

// Asked to log in where the server offers no login (in clear, and in TLS
// on a port of its own), the worker does not send "auth login" blindly: the
// mail goes aside with the reason and the operator is told.
TEST_F(WorkerFixture, LoginAskedOfAServerOfferingNoneGoesAsideWithTheReason) {
    TrustTestCertificate(true);
    panel.set(Schema::MAIL_SVR, "localhost");
    panel.set(Schema::MAIL_NEED_AUTH, true);
    size_t refused = 0;
    for (int security : {MAIL_PLAIN, MAIL_TLS}) {
        SCOPED_TRACE(security);
        MailServer mail(security);
        store.setInt(SECTION_SERVER_ACCOUNT, "MAIL_SECURITY", security);
        uint64_t seen = 0;
        CStr notice;
        TakeOperatorNotice(seen, notice);
        StartWorker(mail.port, FreePort());
        LogWatch watch;
        PostMail("needs a login");
        ASSERT_TRUE(WaitUntil([&] { return Refused().size() == refused + 1; }, 10000))
            << watch.text();
        ++refused;
        ASSERT_TRUE(WaitUntil([&] { return TakeOperatorNotice(seen, notice); }, 2000));
        EXPECT_NE(std::string::npos,
                  std::string(notice.c_str()).find("the server offers no login (no AUTH"))
            << notice.c_str();
        EXPECT_NE(std::string::npos, watch.text().find("Mail not sent: the server offers no login"))
            << watch.text();
        EXPECT_EQ(std::string::npos, watch.text().find("auth login")) << watch.text();
        EXPECT_TRUE(mail.mails().empty());
        StopWorker();
        quit = 0;
    }
}

// The upload goes to the stored FTP_PORT. A server text holding a port, or
// a port setting that is none, is refused with its reason in the log
// rather than sent to port 21; the job waits for the settings to be mended.
TEST_F(WorkerFixture, UploadGoesToTheStoredPortAndAPortElsewhereIsRefused) {
    FtpServer ftp("camera", "s3cret");
    ASSERT_NE(21, ftp.port);
    StartWorker(FreePort(), ftp.port);
    LogWatch watch;
    PostFile("port.zip", "on its own port");
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFileBytes(ftp.folder + "/port.zip") == "on its own port"; }, 10000))
        << watch.text();

    const std::string withPort = "127.0.0.1:" + std::to_string(ftp.port);
    struct Case {
        std::string server;
        const char* port;
        std::string logged;
    } cases[] = {
        {withPort, "0",
         "FTP server name " + withPort + " holds a port; the port goes in FTP_PORT\n"},
        {"127.0.0.1", "70000",
         "Upload not sent: the setting FTP_PORT=70000 is not a port from 0 to 65535\n"},
        {"127.0.0.1", "2121x",
         "Upload not sent: the setting FTP_PORT=2121x is not a port from 0 to 65535\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        panel.set(Schema::FTP_SVR, c.server.c_str());
        store.setString(SECTION_SERVER_ACCOUNT, "FTP_PORT", c.port);
        LogWatch attempt;
        const std::string name = std::string("refused-") + c.port + ".zip";
        PostFile(name.c_str(), "never sent");
        ASSERT_TRUE(
            WaitUntil([&] { return attempt.text().find(c.logged) != std::string::npos; }, 10000))
            << attempt.text();
        EXPECT_EQ("", ReadFileBytes(ftp.folder + "/" + name));
        EXPECT_TRUE(Refused().empty());
    }
    EXPECT_EQ(std::vector<std::string>{"ok camera"}, ftp.logins());
}

// A job is due for exactly its keeping time, to the second.
TEST(Outbox, KeptJobsAreDueForTheirKeepingTimeToTheSecond) {
    const std::string folder = TestSubfolder("outbox-age");
    WriteFileBytes(folder + "/20261215-010000-0000-mail.eml", "kept");
    const time_t keptAt = Dec15At(1);
    COutbox outbox(folder.c_str(), 3600);
    EXPECT_EQ(1u, outbox.due(keptAt).size());
    EXPECT_EQ(1u, outbox.due(keptAt + 3600).size());
    EXPECT_EQ(0u, outbox.due(keptAt + 3601).size());
}

// A sealed bundle's jobs are queued in the record for their event; one
// kept too long is given up there.
TEST(Outbox, TheRecordFollowsAnEventsJobsFromQueuedToGivenUp) {
    const std::string folder = TestSubfolder("outbox-record");
    TempDir dir;
    CEventRecord record;
    ASSERT_TRUE(record.start(dir.file("events.db")));
    const int64_t id = CEventRecord::NewEventId();
    CEventRecord::EventStarted(id, "cam", MakeLocalTime(2026, 12, 15, 2, 0, 0));
    COutbox outbox(folder.c_str(), 3600);
    CStr bundle;
    ASSERT_TRUE(outbox.openBundle(bundle));
    ASSERT_TRUE(WriteFileBytes(std::string(bundle.c_str()) + "/mail.eml", "kept"));
    ASSERT_TRUE(outbox.sealBundle(bundle, id));
    const std::vector<COutbox::Job> jobs = outbox.due(time(nullptr));
    ASSERT_EQ(1u, jobs.size());
    EXPECT_TRUE(outbox.due(time(nullptr) + 3602).empty());
    record.stop();
    std::vector<EventRow> rows;
    std::string error;
    ASSERT_TRUE(CEventRecord::Read(dir.file("events.db"), {}, rows, error)) << error;
    ASSERT_EQ(1u, rows.size());
    ASSERT_EQ(1u, rows[0].jobs.size());
    EXPECT_EQ("mail", rows[0].jobs[0].kind);
    EXPECT_EQ(COutbox::JobName(jobs[0].path), rows[0].jobs[0].outbox);
    EXPECT_EQ("given_up", rows[0].jobs[0].state);
}

// A run killed while it moved an event's jobs out of their sealed bundle
// (here: the first bundle's mail is out already) leaves each job once: the
// next look takes the rest, and no job comes twice. A bundle never sealed
// is no job; one left an hour ago is named once and kept for the operator.
TEST(Outbox, BundlesARunLeftAreUnpackedAndEachJobIsDueOnce) {
    const std::string folder = TestSubfolder("outbox-bundles");
    const std::string first = folder + "/20261215-010000-0001-event";
    const std::string second = folder + "/20261215-010000-0002-event";
    const std::string unsealed = folder + "/" + COutbox::kBundlePrefix + "abcdef";
    for (const std::string& bundle : {first, second, unsealed})
        ASSERT_EQ(0, mkdir(bundle.c_str(), 0700));
    ASSERT_TRUE(WriteFileBytes(folder + "/20261215-010000-0003-mail.eml", "first mail"));
    ASSERT_TRUE(WriteFileBytes(first + "/ftp-first.zip", "first archive"));
    ASSERT_TRUE(WriteFileBytes(second + "/mail.eml", "second mail"));
    ASSERT_TRUE(WriteFileBytes(second + "/ftp-second.zip", "second archive"));
    ASSERT_TRUE(WriteFileBytes(unsealed + "/Motion.zip", "never sealed"));
    const time_t now = Dec15At(2);
    const struct timeval hourAgo[2] = {{now - COutbox::kLeftOverAge_s, 0},
                                       {now - COutbox::kLeftOverAge_s, 0}};
    ASSERT_EQ(0, utimes(unsealed.c_str(), hourAgo));
    LogWatch log;
    COutbox outbox(folder.c_str(), 24 * 3600);
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look);
        std::multiset<std::string> jobs;
        for (const COutbox::Job& job : outbox.due(now))
            jobs.insert(ReadFileBytes(job.path.c_str()) + (job.kind == COutbox::FTP ? " as " : "") +
                        job.remoteName.c_str());
        EXPECT_EQ(jobs,
                  (std::multiset<std::string>{"first mail", "first archive as first.zip",
                                              "second mail", "second archive as second.zip"}));
    }
    EXPECT_FALSE(FileExists(first.c_str()));
    EXPECT_FALSE(FileExists(second.c_str()));
    EXPECT_EQ("never sealed", ReadFileBytes(unsealed + "/Motion.zip"));
    EXPECT_EQ(1u, CountFrom(log.text(), "An alarm's files in " + unsealed + " were left"))
        << log.text();
}

// A mail a run left half-written when it ended goes; one being written now
// (by another thread or program on the same folder) stays.
TEST(Outbox, AMailLeftHalfWrittenByAnEndedRunIsRemoved) {
    const std::string folder = TestSubfolder("outbox-partial");
    const std::string old = folder + "/.keeping-aaaaaa";
    const std::string fresh = folder + "/.keeping-bbbbbb";
    ASSERT_TRUE(WriteFileBytes(old, "From: cut"));
    ASSERT_TRUE(WriteFileBytes(fresh, "From: being written"));
    const time_t now = time(nullptr);
    // Access and modification time, both set back by exactly the age at which a partial file
    // counts as left over.
    const struct timeval hourAgo[2] = {{now - COutbox::kLeftOverAge_s, 0},
                                       {now - COutbox::kLeftOverAge_s, 0}};
    ASSERT_EQ(0, utimes(old.c_str(), hourAgo));
    LogWatch log;
    COutbox outbox(folder.c_str(), 3600);
    // Neither partial file is offered as a job, whatever its age.
    EXPECT_TRUE(outbox.due(now).empty());
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{".keeping-bbbbbb"});
    EXPECT_NE(log.text().find("Half-written mail " + old), std::string::npos) << log.text();
}

// Two programs keeping mails in the same second (a forked child starts with
// the same name counter) never write over each other's jobs.
TEST(Outbox, JobsKeptInTheSameSecondNeverReplaceEachOther) {
    const std::string folder = TestSubfolder("outbox-same-second");
    auto keep = [&folder](const char* who) {
        COutbox outbox(folder.c_str(), 3600);
        for (int i = 0; i < 10; ++i) {
            CMailMessage mail;
            mail.from = "alarm@example.com";
            mail.addRecipient("guard@example.com", nullptr);
            // Gives each mail a body of its own, so that one written over another is missed in the
            // count below.
            mail.body.format("%s %d", who, i);
            if (!mail.compose() || !outbox.keepMail(mail))
                return false;
        }
        return true;
    };
    // Forked before either side has kept a mail, so that both start from the same state.
    const pid_t child = fork();
    // Leaves at once with _exit, so the child neither goes on with the parent's checks nor runs
    // its exit handlers.
    if (child == 0)
        _exit(keep("child") ? 0 : 1);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(keep("parent"));
    int status = -1;
    // Waited for after the parent's own mails, so that both write at the same time, and before the
    // folder is read, so that the child's ten are there.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(0, status);
    std::set<std::string> bodies;
    for (const std::string& name : ListFolder(folder))
        bodies.insert(ReadFileBytes(folder + "/" + name));
    // Ten mails from each side: 20 different bodies show that none was replaced, and 20 files that
    // none was kept twice.
    EXPECT_EQ(20u, bodies.size());
    EXPECT_EQ(20u, ListFolder(folder).size());
}
