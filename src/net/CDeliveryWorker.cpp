#include "CDeliveryWorker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CFtpClient.h"
#include "CMailMessage.h"
#include "CRasDialer.h"
#include "CRouteOnlineCheck.h"
#include "CSmtpClient.h"
#include "FtpJob.h"
#include "base/AppGlobals.h"
#include "base/CByteBuffer.h"
#include "base/CLockedList.h"
#include "base/Log.h"
#include "base/OperatorNotice.h"
#include "events/CEventRecord.h"
#include "settings/CIniFile.h"
#include "settings/CPanelValues.h"
#include "settings/MailPassword.h"
#include "settings/SettingsSchema.h"

namespace {

using Clock = std::chrono::steady_clock;

// Posters and worker both resolve their folder here, so null or empty means the same default for
// both; a worker looking in another folder would not find the posted jobs.
CStr FolderOr(const char* folder) {
    return folder && *folder ? CStr(folder) : COutbox::DefaultFolder();
}

// The job is safe in the outbox either way: a worker that does not run
// now sends it at its next start.
void Wake(uint32_t worker, uint32_t number) {
    if (!CMsgQueue::post(worker, number, 0, 0))
        WriteLog("The delivery worker is not running: the job waits in the outbox for its "
                 "next start\n");
}

// Reads a whole kept file; false, logged, when it cannot be read.
bool ReadKept(const char* path, CByteBuffer& bytes) {
    // An empty file counts as read; whether its content is a usable mail is left to loadComposed.
    FILE* file = fopen(path, "rb");
    bool ok = file != nullptr;
    char chunk[65536];
    size_t n;
    while (ok && (n = fread(chunk, 1, sizeof chunk, file)) > 0)
        ok = bytes.append(chunk, static_cast<int32_t>(n)) > 0;
    if (file) {
        ok = ok && !ferror(file);
        fclose(file);
    }
    if (!ok) {
        CStr line;
        line.format("Kept mail %s cannot be read: %s\n", path, strerror(errno));
        WriteLog(line.c_str());
    }
    return ok;
}

// A failure text on one line (its line breaks made blanks), for a reason
// inside a longer line.
CStr OneLine(const CStr& text) {
    CStr line(text);
    for (char* c = line.data(); c && *c; ++c)
        if (*c == '\r' || *c == '\n')
            *c = ' ';
    line.trim();
    return line;
}

} // namespace

DeliveryOutcome JudgeDelivery(bool sent, bool refusedForGood) {
    // Success is tested first, so a permanent refusal matters only for a job that was not sent.
    if (sent)
        return DeliveryOutcome::SENT;
    return refusedForGood ? DeliveryOutcome::REFUSED : DeliveryOutcome::LATER;
}

CDeliveryWorker::CDeliveryWorker(CPanelValues& panel, CIniFile& store, CRasDialer& dialer,
                                 std::unique_ptr<IOnlineCheck> online, DeliveryOptions options)
    : m_panel(panel), m_store(store), m_dialer(dialer),
      m_online(online ? std::move(online) : std::make_unique<CRouteOnlineCheck>()),
      m_options(options), m_outboxFolder(FolderOr(options.outboxFolder.c_str())), m_stop(&g_quit) {}

// The thread works on this object's members, so it is told to end before they are destroyed.
CDeliveryWorker::~CDeliveryWorker() {
    stop();
}

bool CDeliveryWorker::PostMail(CMailMessage& mail, const char* outboxFolder, uint32_t worker) {
    // A mail that already has its text is kept unchanged; otherwise it is composed here, and a
    // failure drops it before anything reaches the outbox.
    if (mail.message().length() == 0 && !mail.compose()) {
        WriteLog("Mail job dropped: the mail has no sender or recipient\n");
        return false;
    }
    COutbox outbox(FolderOr(outboxFolder).c_str(), 0);
    if (!outbox.keepMail(mail))
        return false;
    // Woken only after the job is kept: the other way round, the worker could look, find nothing
    // and go back to sleep.
    Wake(worker, MSG_SEND_MAIL);
    return true;
}

// True means the upload is in the outbox, not that it was sent; a worker that cannot be woken does
// not change the result.
bool CDeliveryWorker::PostUpload(const char* localPath, const char* remoteName,
                                 const char* outboxFolder, uint32_t worker) {
    COutbox outbox(FolderOr(outboxFolder).c_str(), 0);
    if (!outbox.keepFile(localPath, remoteName))
        return false;
    Wake(worker, MSG_SEND_FTP);
    return true;
}

bool CDeliveryWorker::PostBundle(const CStr& bundle, const char* outboxFolder, uint32_t worker,
                                 int64_t eventId) {
    COutbox outbox(FolderOr(outboxFolder).c_str(), 0);
    if (!outbox.sealBundle(bundle, eventId))
        return false;
    Wake(worker, MSG_SEND_MAIL);
    return true;
}

bool CDeliveryWorker::start() {
    if (running())
        return true;
    // An earlier stop left this at 1, and the clients of the new thread watch it.
    m_abort.store(0);
    if (!StartThread(threadMain, this, m_running, "delivery")) {
        WriteLog("Delivery worker cannot start: no thread\n");
        return false;
    }
    // Also ends when the thread finishes before its id is seen, so a failed start cannot hang the
    // caller.
    while (m_threadId.load() == 0 && running())
        SleepMs(1);
    return m_threadId.load() != 0;
}

void CDeliveryWorker::stop() {
    if (!running())
        return;
    // Both signals are needed: the flag reaches a transfer under way through the clients, the quit
    // message wakes a worker asleep in waitForWork.
    m_abort.store(1);
    CMsgQueue::postQuit(m_threadId.load());
    WaitThreadEnd(m_running, 10);
}

void CDeliveryWorker::threadMain(void* self) {
    static_cast<CDeliveryWorker*>(self)->run();
}

void CDeliveryWorker::run() {
    CSmtpClient smtp;
    CFtpClient ftp;
    if (m_options.replyTimeout_ms > 0) {
        smtp.setReplyTimeout_ms(m_options.replyTimeout_ms);
        ftp.setReplyTimeout_ms(m_options.replyTimeout_ms);
    }
    smtp.setStopFlag(&m_abort);
    ftp.setStopFlag(&m_abort);
    m_smtp = &smtp;
    m_ftp = &ftp;
    COutbox outbox(m_outboxFolder.c_str(), m_options.keepFor_s);
    m_threadId.store(CurrentThreadId());

    // What an earlier run kept goes first, as the outbox is all there is.
    while (!stopping()) {
        COutbox::Job job;
        int64_t wait_ms = -1;
        if (nextDue(outbox, job, wait_ms))
            attempt(outbox, job);
        else if (!waitForWork(wait_ms))
            break;
    }

    m_retryAt.clear();
    m_smtp = nullptr;
    m_ftp = nullptr;
    m_threadId.store(0);
}

// The oldest job whose time has come; else how long until the next one is
// due (-1: none is).
bool CDeliveryWorker::nextDue(COutbox& outbox, COutbox::Job& next, int64_t& wait_ms) {
    const Clock::time_point now = Clock::now();
    std::map<std::string, Clock::time_point> waiting;
    bool found = false;
    m_outboxLooks.fetch_add(1);
    for (const COutbox::Job& job : outbox.due(time(nullptr))) {
        const auto retry = m_retryAt.find(job.path.c_str());
        if (retry == m_retryAt.end() || retry->second <= now) {
            // The first match wins, so the choice follows the order outbox.due gives. The loop
            // still goes on, because leaving early would lose the retry times of the remaining
            // jobs at the swap below.
            if (!found)
                next = job;
            found = true;
        } else if (retry->second != Clock::time_point::max()) {
            // The cast rounds down, so 1 is added to avoid waking just before the job is due: 2.4
            // ms left gives a wait of 3.
            const int64_t left_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(retry->second - now).count() +
                1;
            wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
        }
        if (retry != m_retryAt.end())
            waiting.insert(*retry);
    }
    // Jobs that left the outbox are forgotten.
    m_retryAt.swap(waiting);
    return found;
}

// Sleeps until a job is posted, the next one is due or the worker stops;
// false for stop.
bool CDeliveryWorker::waitForWork(int64_t wait_ms) {
    ThreadMsg message;
    // Without a pending retry only a message ends the sleep. With one, running out of time is
    // normal and leads to another look at the outbox.
    if (wait_ms < 0) {
        if (!CMsgQueue::wait(message))
            return false;
    } else if (CMsgQueue::waitFor(message, static_cast<unsigned>(wait_ms)) &&
               message.number == MSG_QUIT) {
        return false;
    }
    // Many posts, one look at the outbox.
    while (CMsgQueue::drain(message))
        if (message.number == MSG_QUIT)
            return false;
    return !stopping();
}

void CDeliveryWorker::attempt(COutbox& outbox, const COutbox::Job& job) {
    // Values as the panel shows them now, once for the whole job.
    const PanelSnapshot values = m_panel.snapshot();
    const bool mail = job.kind == COutbox::MAIL;
    CStr reason;
    DeliveryOutcome outcome = DeliveryOutcome::LATER;
    if (!goOnline(values, mail ? "mail" : "FTP", mail ? values.mailServer : values.ftpServer,
                  reason)) {
        CStr line;
        line.format("%s: the job waits in the outbox", reason.c_str());
        WriteLog(line.c_str());
    } else if (mail)
        outcome = sendKeptMail(job.path.c_str(), values, reason);
    else
        outcome = sendFile(job.path.c_str(), job.remoteName.c_str(), values, reason);

    const std::string key = job.path.c_str();
    const bool triedBefore = m_retryAt.count(key) > 0;
    m_retryAt.erase(key);
    recordOutcome(job, outcome, reason);
    if (outcome == DeliveryOutcome::SENT) {
        outbox.remove(job);
    } else if (outcome == DeliveryOutcome::REFUSED) {
        // One that cannot be moved aside is not tried again in this run.
        if (!outbox.refuse(job, reason.c_str()))
            m_retryAt[key] = Clock::time_point::max();
    } else {
        if (stopping())
            WriteLog("Delivery stopped: the job under way waits in the outbox\n");
        else if (!triedBefore)
            tellWaiting(job, reason);
        m_retryAt[key] = Clock::now() + std::chrono::milliseconds(m_options.retryInterval_ms);
    }
}

// Every try's outcome goes to the event record under the job's outbox name.
void CDeliveryWorker::recordOutcome(const COutbox::Job& job, DeliveryOutcome outcome,
                                    const CStr& reason) {
    using State = CEventRecord::JobState;
    const State state = outcome == DeliveryOutcome::SENT      ? State::Sent
                        : outcome == DeliveryOutcome::REFUSED ? State::Refused
                                                              : State::Kept;
    CEventRecord::JobChanged(COutbox::JobName(job.path), state, reason.c_str());
}

// Once per job and run: an alarm that does not arrive is never silent, and
// a retry every few minutes says nothing new.
void CDeliveryWorker::tellWaiting(const COutbox::Job& job, const CStr& reason) {
    CStr notice;
    notice.format("%s not sent yet: %s; it waits in the outbox for the next try",
                  COutbox::Title(job.kind), reason.isEmpty() ? "see the log" : reason.c_str());
    PostOperatorNotice(notice.c_str());
}

// Without a connection to dial, a failed dial would hide the real cause:
// the server as typed (a port after its name, a typing error) or none set.
bool CDeliveryWorker::goOnline(const PanelSnapshot& values, const char* kind, const CStr& server,
                               CStr& reason) {
    if (server.isEmpty()) {
        reason.format("No %s server is set", kind);
        return false;
    }
    if (m_online->isOnline(server.c_str()))
        return true;
    CLockedList connections(true);
    if (m_dialer.listConnections(connections) > 0)
        return true;
    if (values.connection.isEmpty()) {
        reason.format("No route to the %s server \"%s\" (its name does not resolve or no network "
                      "leads to it) and no dial-up connection is chosen",
                      kind, server.c_str());
        return false;
    }
    if (m_dialer.dial(values.connection.c_str(), nullptr))
        return true;
    m_dialer.hangUp();
    reason = "Offline and dialing failed";
    return false;
}

DeliveryOutcome CDeliveryWorker::sendKeptMail(const char* path, const PanelSnapshot& values,
                                              CStr& reason) {
    CByteBuffer bytes;
    // A file that cannot be read may be readable later, so the job is kept; one that reads but
    // does not load would fail the same way again and is refused.
    if (!ReadKept(path, bytes))
        return DeliveryOutcome::LATER;
    CMailMessage mail;
    if (!mail.loadComposed(bytes.data(), bytes.length())) {
        reason = "the mail has no sender or recipient";
        return DeliveryOutcome::REFUSED;
    }
    CStr login, password;
    // Login, password and security mode are read anew for each mail, so changed settings apply at
    // the next attempt without a restart.
    m_store.getString(SECTION_SERVER_ACCOUNT, Schema::MAIL_AUTH_USR.key, "", login);
    password = ReadMailPassword(m_store);
    m_smtp->setServer(values.mailServer.c_str(), login.c_str(), password.c_str());
    // A mode or port it refuses fails the mail as a temporary failure.
    m_smtp->readSecurity(m_store);
    const bool sent = m_smtp->sendMail(mail, values.mailNeedAuth);
    reason = OneLine(m_smtp->failureReason());
    return JudgeDelivery(sent, m_smtp->refusedForGood());
}

DeliveryOutcome CDeliveryWorker::sendFile(const char* localPath, const char* remoteName,
                                          const PanelSnapshot& values, CStr& reason) {
    int port = 0;
    if (!ReadPort(m_store, Schema::FTP_PORT, port, reason)) {
        CStr line;
        line.format("Upload not sent: the setting %s\n", reason.c_str());
        WriteLog(line.c_str());
        return DeliveryOutcome::LATER;
    }
    m_ftp->setPort(port);
    FtpAccount account;
    account.server = values.ftpServer;
    account.user = values.ftpUser;
    values.ftpPassword(account.password);
    account.folder = values.ftpDir;
    m_ftp->setPassive(ReadInt(m_store, Schema::FTP_PASSIVE) != 0);
    const bool sent = RunFtpJob(*m_ftp, account, localPath, remoteName);
    if (account.password.data())
        memset(account.password.data(), 0, static_cast<size_t>(account.password.length()));
    reason = OneLine(m_ftp->lastError());
    return JudgeDelivery(sent, m_ftp->refusedForGood());
}
