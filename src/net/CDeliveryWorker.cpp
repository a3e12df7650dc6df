#include "CDeliveryWorker.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CFtpClient.h"
#include "CMailMessage.h"
#include "COutbox.h"
#include "CRasDialer.h"
#include "CRouteOnlineCheck.h"
#include "CSmtpClient.h"
#include "FtpJob.h"
#include "base/AppGlobals.h"
#include "base/CLockedList.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "settings/CIniFile.h"
#include "settings/CPanelValues.h"
#include "settings/SettingsSchema.h"

namespace {

bool IsJob(uint32_t number) {
    return number == MSG_SEND_MAIL || number == MSG_SEND_FTP;
}

CStr OutboxFolder(const DeliveryOptions& options) {
    if (!options.outboxFolder.isEmpty())
        return options.outboxFolder;
    CStr folder;
    folder.format("%s/outbox", g_appDir.c_str());
    return folder;
}

// Reads a whole kept file; false, logged, when it cannot be read.
bool ReadKept(const char* path, CByteBuffer& bytes) {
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

// A mail posted without its bytes is composed here rather than lost.
bool EnsureComposed(CMailMessage& mail) {
    return mail.message().length() > 0 || mail.compose();
}

} // namespace

CDeliveryWorker::CDeliveryWorker(CPanelValues& panel, CIniFile& store, CRasDialer& dialer,
                                 std::unique_ptr<IOnlineCheck> online, DeliveryOptions options)
    : m_panel(panel), m_store(store), m_dialer(dialer),
      m_online(online ? std::move(online) : std::make_unique<CRouteOnlineCheck>()),
      m_options(options), m_stop(&g_quit) {}

CDeliveryWorker::~CDeliveryWorker() {
    stop();
}

bool CDeliveryWorker::start() {
    if (running())
        return true;
    if (!StartThread(threadMain, this, m_running, "delivery")) {
        WriteLog("Delivery worker cannot start: no thread\n");
        return false;
    }
    while (m_threadId.load() == 0 && running())
        SleepMs(1);
    return m_threadId.load() != 0;
}

void CDeliveryWorker::stop() {
    if (!running())
        return;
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
    ftp.setPort(m_options.ftpPort);
    m_smtp = &smtp;
    m_ftp = &ftp;
    COutbox outbox(OutboxFolder(m_options).c_str(), m_options.keepFor_s);
    m_threadId.store(CurrentThreadId());

    // Jobs kept by an earlier run go first.
    if (outbox.hasDue(time(nullptr)) && goOnline(m_panel.snapshot()))
        retryKept(outbox);
    m_lastRetry_ms = TickCount_ms();
    ThreadMsg message;
    while (!stopping() && nextMessage(message, outbox))
        handle(message, outbox);
    keepQueued(outbox);

    m_smtp = nullptr;
    m_ftp = nullptr;
    m_threadId.store(0);
}

// The next message; false for quit. While kept jobs wait, the queue is
// looked at every poll_ms so that they can be tried on time.
bool CDeliveryWorker::nextMessage(ThreadMsg& message, COutbox& outbox) {
    while (outbox.hasDue(time(nullptr))) {
        if (CMsgQueue::drain(message))
            return message.number != MSG_QUIT;
        if (stopping())
            return false;
        if (TickCount_ms() - m_lastRetry_ms >= static_cast<uint32_t>(m_options.retryInterval_ms)) {
            if (goOnline(m_panel.snapshot()))
                retryKept(outbox);
            m_lastRetry_ms = TickCount_ms();
        }
        SleepMs(static_cast<unsigned>(m_options.poll_ms));
    }
    return CMsgQueue::wait(message);
}

bool CDeliveryWorker::goOnline(const PanelSnapshot& values) {
    if (m_online->isOnline())
        return true;
    CLockedList connections(true);
    if (m_dialer.listConnections(connections) > 0)
        return true;
    if (m_dialer.dial(values.connection.c_str(), nullptr))
        return true;
    m_dialer.hangUp();
    return false;
}

void CDeliveryWorker::handle(const ThreadMsg& message, COutbox& outbox) {
    // Values as the panel shows them now, once for the whole job.
    const PanelSnapshot values = m_panel.snapshot();
    if (!goOnline(values)) {
        if (IsJob(message.number))
            WriteLog("Offline and dialing failed: the job waits in the outbox\n");
        keep(message, outbox);
        return;
    }
    retryKept(outbox);
    m_lastRetry_ms = TickCount_ms();
    if (message.number == MSG_SEND_MAIL) {
        CMailMessage* mail = reinterpret_cast<CMailMessage*>(message.first);
        if (!EnsureComposed(*mail))
            WriteLog("Mail job dropped: the mail has no sender or recipient\n");
        else if (!sendMail(*mail, values))
            outbox.keepMail(*mail);
    } else if (message.number == MSG_SEND_FTP) {
        const CStr* local = reinterpret_cast<const CStr*>(message.first);
        const CStr* remote = reinterpret_cast<const CStr*>(message.second);
        if (sendFile(local->c_str(), remote->c_str(), values))
            unlink(local->c_str());
        else if (FileExists(local->c_str()))
            outbox.keepFile(local->c_str(), remote->c_str());
        else
            unlink(local->c_str());
    }
    release(message);
}

// Oldest first; after a failure the rest of that kind waits for the next
// round, as its server is not answering.
void CDeliveryWorker::retryKept(COutbox& outbox) {
    bool mailFailed = false, ftpFailed = false;
    const PanelSnapshot values = m_panel.snapshot();
    for (const COutbox::Job& job : outbox.due(time(nullptr))) {
        if (stopping())
            return;
        if (job.kind == COutbox::MAIL && !mailFailed) {
            CMailMessage mail;
            CByteBuffer bytes;
            if (!ReadKept(job.path.c_str(), bytes))
                continue;
            if (!mail.loadComposed(bytes.data(), bytes.length())) {
                CStr line;
                line.format("Kept mail %s has no sender or recipient and is not sent\n",
                            job.path.c_str());
                WriteLog(line.c_str());
                continue;
            }
            mailFailed = !sendMail(mail, values);
            if (!mailFailed)
                outbox.remove(job);
        } else if (job.kind == COutbox::FTP && !ftpFailed) {
            ftpFailed = !sendFile(job.path.c_str(), job.remoteName.c_str(), values);
            if (!ftpFailed)
                outbox.remove(job);
        }
    }
}

bool CDeliveryWorker::sendMail(CMailMessage& mail, const PanelSnapshot& values) {
    CStr login, password;
    m_store.getString(SECTION_SERVER_ACCOUNT, Schema::MAIL_AUTH_USR.key, "", login);
    m_store.getString(SECTION_SERVER_ACCOUNT, Schema::MAIL_AUTH_PASSWD.key, "", password);
    m_smtp->setServer(values.mailServer.c_str(), login.c_str(), password.c_str());
    // A mode or port it refuses fails the mail as a temporary failure.
    m_smtp->readSecurity(m_store);
    return m_smtp->sendMail(mail, values.mailNeedAuth);
}

bool CDeliveryWorker::sendFile(const char* localPath, const char* remoteName,
                               const PanelSnapshot& values) {
    FtpAccount account;
    account.server = values.ftpServer;
    account.user = values.ftpUser;
    values.ftpPassword(account.password);
    account.folder = values.ftpDir;
    m_ftp->setPassive(ReadInt(m_store, Schema::FTP_PASSIVE) != 0);
    const bool sent = RunFtpJob(*m_ftp, account, localPath, remoteName);
    if (account.password.data())
        memset(account.password.data(), 0, static_cast<size_t>(account.password.length()));
    return sent;
}

void CDeliveryWorker::keep(const ThreadMsg& message, COutbox& outbox) {
    if (message.number == MSG_SEND_MAIL) {
        CMailMessage* mail = reinterpret_cast<CMailMessage*>(message.first);
        if (EnsureComposed(*mail))
            outbox.keepMail(*mail);
        else
            WriteLog("Mail job dropped: the mail has no sender or recipient\n");
    } else if (message.number == MSG_SEND_FTP) {
        const CStr* local = reinterpret_cast<const CStr*>(message.first);
        if (FileExists(local->c_str()))
            outbox.keepFile(local->c_str(), reinterpret_cast<const CStr*>(message.second)->c_str());
    }
    release(message);
}

// Jobs still queued at the end would otherwise be lost with the queue.
void CDeliveryWorker::keepQueued(COutbox& outbox) {
    ThreadMsg message;
    while (CMsgQueue::drain(message)) {
        if (IsJob(message.number))
            WriteLog("Delivery stopped: a queued job waits in the outbox\n");
        keep(message, outbox);
    }
}

void CDeliveryWorker::release(const ThreadMsg& message) {
    if (message.number == MSG_SEND_MAIL) {
        delete reinterpret_cast<CMailMessage*>(message.first);
    } else if (message.number == MSG_SEND_FTP) {
        delete reinterpret_cast<CStr*>(message.first);
        delete reinterpret_cast<CStr*>(message.second);
    }
}
