#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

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
class COutbox;
struct PanelSnapshot;

// Tunables of the delivery worker; tests shorten the waits.
struct DeliveryOptions {
    // Empty: "outbox" in the program folder.
    CStr outboxFolder;
    // Shortens every wait for a server (tests); 0: each protocol's own limits.
    int replyTimeout_ms = 0;
    int ftpPort = 21;
    // Kept jobs are tried again this often, and before every new job.
    int retryInterval_ms = 5 * 60 * 1000;
    // A kept job older than this is no longer tried.
    int keepFor_s = 24 * 60 * 60;
    // How often the queue is looked at while kept jobs wait for their time.
    int poll_ms = 100;
};

// The thread "delivery": takes MSG_SEND_MAIL and MSG_SEND_FTP jobs one at a
// time in posting order, goes online first (dialing when it must), and
// keeps every job that fails in the outbox until it is delivered.
//
// The main window: start() when it is created, post jobs to threadId(),
// and at shutdown set g_quit, stop(), and only then destroy the dialer.
class CDeliveryWorker {
  public:
    // panel, store and dialer must outlive the worker; online null: the
    // default-route check.
    CDeliveryWorker(CPanelValues& panel, CIniFile& store, CRasDialer& dialer,
                    std::unique_ptr<IOnlineCheck> online = nullptr,
                    DeliveryOptions options = DeliveryOptions());
    CDeliveryWorker(const CDeliveryWorker&) = delete;
    CDeliveryWorker& operator=(const CDeliveryWorker&) = delete;
    ~CDeliveryWorker();

    // Starts the thread and returns once jobs can be posted to it.
    bool start();
    // Posts quit and waits for the thread: a job under way ends first
    // (bounded by the reply limit); jobs still queued are kept.
    void stop();
    // Where jobs are posted; 0 while the worker is not running.
    uint32_t threadId() const { return m_threadId.load(); }
    bool running() const { return m_running.load() != 0; }

    // The stop flag the worker watches besides its quit message (g_quit
    // unless set before start).
    void setStopFlag(const std::atomic<int>* stop) { m_stop = stop; }

  private:
    static void threadMain(void* self);
    void run();
    bool nextMessage(ThreadMsg& message, COutbox& outbox);
    bool stopping() const { return m_stop->load() == 1; }

    bool goOnline(const PanelSnapshot& values);
    void handle(const ThreadMsg& message, COutbox& outbox);
    void retryKept(COutbox& outbox);
    void keep(const ThreadMsg& message, COutbox& outbox);
    void keepQueued(COutbox& outbox);
    static void release(const ThreadMsg& message);

    bool sendMail(CMailMessage& mail, const PanelSnapshot& values);
    bool sendFile(const char* localPath, const char* remoteName, const PanelSnapshot& values);

    CPanelValues& m_panel;
    CIniFile& m_store;
    CRasDialer& m_dialer;
    std::unique_ptr<IOnlineCheck> m_online; // used on the worker's thread only
    const DeliveryOptions m_options;
    const std::atomic<int>* m_stop; // set before start, then only read

    std::atomic<uint32_t> m_threadId{0}; // written by the worker, read by posters
    ThreadHandle m_running{0};           // running mark: StartThread, then the worker's last act
    uint32_t m_lastRetry_ms = 0;         // worker's thread only
    CSmtpClient* m_smtp = nullptr;       // worker's thread only, lives with the thread
    CFtpClient* m_ftp = nullptr;         // worker's thread only, lives with the thread
};
