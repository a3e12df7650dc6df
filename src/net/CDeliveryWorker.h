#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "COutbox.h"
#include "IOnlineCheck.h"
#include "base/CMsgQueue.h"
#include "base/CStr.h"
#include "base/Thread.h"

class CIniFile;
class CPanelValues;
class CRasDialer;
class CMailMessage;
class CSmtpClient;
class CFtpClient;
struct PanelSnapshot;

// Tunables of the delivery worker; tests shorten the waits.
struct DeliveryOptions {
    // Empty: "outbox" in the program folder.
    CStr outboxFolder;
    // Shortens every wait for a server (tests); 0: each protocol's own limits.
    int replyTimeout_ms = 0;
    // A job that failed for a passing reason is tried again this long after.
    int retryInterval_ms = 5 * 60 * 1000;
    // A kept job older than this is no longer tried.
    int keepFor_s = 24 * 60 * 60;
};

// What became of one try of a job.
enum class DeliveryOutcome { SENT, LATER, REFUSED };

// The decision for a server's answer, the same for mail and upload: a
// refusal for good (5xx) goes aside, every other failure waits.
DeliveryOutcome JudgeDelivery(bool sent, bool refusedForGood);

// The thread "delivery": sends the jobs in the outbox one at a time, oldest
// first, going online first (dialing when no route leads to the job's
// server). A job leaves the outbox only when its server confirmed it, or
// for refused/ when the server refused it for good; one that failed for a
// passing reason is tried again retryInterval_ms later, while the others go
// on. Between jobs the thread sleeps until the next one is due, a job is
// posted or it is stopped.
//
// Posters (any thread) hand a job over with PostMail or PostUpload: the job
// is written into the outbox first, so it is sent even when the worker is
// not running now (at its next start) or the program dies before.
//
// The main window: start() when it is created, and at shutdown stop(), and
// only then destroy the dialer.
class CDeliveryWorker {
  public:
    // panel, store and dialer must outlive the worker; online null: the
    // route check.
    CDeliveryWorker(CPanelValues& panel, CIniFile& store, CRasDialer& dialer,
                    std::unique_ptr<IOnlineCheck> online = nullptr,
                    DeliveryOptions options = DeliveryOptions());
    CDeliveryWorker(const CDeliveryWorker&) = delete;
    CDeliveryWorker& operator=(const CDeliveryWorker&) = delete;
    ~CDeliveryWorker();

    // Any thread: keeps the mail (composed here when it was not) in the outbox folder (empty: the
    // program's) and wakes the worker (thread id 0: none runs). False,
    // logged, when the mail could not be kept.
    static bool PostMail(CMailMessage& mail, const char* outboxFolder, uint32_t worker);
    // Any thread: moves the archive into the outbox folder and wakes the
    // worker. False, logged, when it stays where it is.
    static bool PostUpload(const char* localPath, const char* remoteName, const char* outboxFolder,
                           uint32_t worker);
    // Any thread: moves the jobs made in a bundle of the outbox folder
    // (COutbox::openBundle) in as one and wakes the worker. False, logged,
    // when the bundle stays where it is.
    // Its jobs are noted in the event record as the event eventId's (0: none).
    static bool PostBundle(const CStr& bundle, const char* outboxFolder, uint32_t worker,
                           int64_t eventId = 0);

    // Starts the thread and returns once jobs can be posted to it.
    bool start();
    // Ends a job under way within about a second (it stays in the outbox)
    // and waits for the thread.
    void stop();
    // Where jobs are posted; 0 while the worker is not running.
    uint32_t threadId() const { return m_threadId.load(); }
    bool running() const { return m_running.load() != 0; }
    const CStr& outboxFolder() const { return m_outboxFolder; }
    // How often the worker has read the outbox folder so far.
    uint64_t outboxLooks() const { return m_outboxLooks.load(); }

    // A stop flag the worker watches besides stop() (g_quit unless set
    // before start).
    void setStopFlag(const std::atomic<int>* stop) { m_stop = stop; }

  private:
    static void threadMain(void* self);
    void run();
    bool stopping() const { return m_stop->load() == 1 || m_abort.load() == 1; }

    bool nextDue(COutbox& outbox, COutbox::Job& next, int64_t& wait_ms);
    bool waitForWork(int64_t wait_ms);
    void attempt(COutbox& outbox, const COutbox::Job& job);
    // False with the reason (kind: "mail" or "FTP").
    bool goOnline(const PanelSnapshot& values, const char* kind, const CStr& server, CStr& reason);
    void tellWaiting(const COutbox::Job& job, const CStr& reason);
    void recordOutcome(const COutbox::Job& job, DeliveryOutcome outcome, const CStr& reason);
    DeliveryOutcome sendKeptMail(const char* path, const PanelSnapshot& values, CStr& reason);
    DeliveryOutcome sendFile(const char* localPath, const char* remoteName,
                             const PanelSnapshot& values, CStr& reason);

    CPanelValues& m_panel;
    CIniFile& m_store;
    CRasDialer& m_dialer;
    std::unique_ptr<IOnlineCheck> m_online; // used on the worker's thread only
    const DeliveryOptions m_options;
    const CStr m_outboxFolder;
    const std::atomic<int>* m_stop; // set before start, then only read
    // Set by stop(), read by the worker and its clients' waits.
    std::atomic<int> m_abort{0};

    std::atomic<uint32_t> m_threadId{0};    // written by the worker, read by posters
    std::atomic<uint64_t> m_outboxLooks{0}; // counted by the worker, read by anyone
    ThreadHandle m_running{0};              // running mark: StartThread, then the worker's last act
    // Worker's thread only: when each job that failed may be tried again
    // (max: not in this run), by its path in the outbox.
    std::map<std::string, std::chrono::steady_clock::time_point> m_retryAt;
    CSmtpClient* m_smtp = nullptr; // worker's thread only, lives with the thread
    CFtpClient* m_ftp = nullptr;   // worker's thread only, lives with the thread
};
