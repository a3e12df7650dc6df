/*
 * Brings a pppd link up with pon and takes it down with poff, both through the platform object.
 * dial checks that the peer is listed and readable, notes it in m_connection, runs pon and polls
 * until a ppp interface is up. hangUp, which the destructor also calls, passes the noted name to
 * poff and clears it, so without a noted peer it does nothing.
 */
#include "CRasDialer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CPppPlatform.h"
#include "CRasEntry.h"
#include "DialupPeers.h"
#include "base/AppGlobals.h"
#include "base/CLockedList.h"
#include "base/CStrTable.h"
#include "base/Log.h"
#include "base/Thread.h"

namespace {

constexpr unsigned kLinkPoll_ms = 250;

void LogDial(const char* format, const char* name, const char* detail) {
    CStr line;
    line.format(format, name, detail);
    WriteLog(line.c_str());
}

} // namespace

CRasDialer::CRasDialer(const char* peersFolder, std::unique_ptr<IDialupPlatform> platform)
    : m_peersFolder(peersFolder),
      m_platform(platform ? std::move(platform) : std::make_unique<CPppPlatform>()),
      m_stop(&g_quit) {}

CRasDialer::~CRasDialer() {
    hangUp();
}

int CRasDialer::listConnections(CLockedList& list) {
    for (const CStr& name : m_platform->upPppInterfaces())
        list.append(new CRasConn(name.c_str(), name.c_str()));
    return list.count();
}

int CRasDialer::listEntries(CStrTable& table) {
    int inserted = 0;
    for (const CStr& name : ListDialupPeers(m_peersFolder.c_str())) {
        CRasEntry* entry = new CRasEntry(name.c_str());
        // A refused insert leaves the entry with this loop, which must delete it; an accepted one
        // belongs to the table.
        if (table.insert(name.c_str(), entry, true))
            ++inserted;
        else
            delete entry;
    }
    return inserted;
}

bool CRasDialer::dial(const char* entryName, int* error) {
    if (!m_connection.handle.isEmpty())
        return true;
    const char* name = entryName ? entryName : "";
    CStrTable entries(20);
    if (listEntries(entries) == 0 || !entries.find(name)) {
        LogDial("Dial-up connection \"%s\" is not a peer in %s\n", name, m_peersFolder.c_str());
        return false;
    }
    // Without a readable peer file pppd has nothing to dial with.
    if (!peerReadable(name))
        return false;
    m_connection = CRasConn(name, name);
    int status = 0;
    if (!m_platform->runCommand("pon", name, status) || status != 0) {
        CStr detail;
        detail.format("%d", status);
        LogDial("Dial-up: pon %s failed with exit status %s\n", name, detail.c_str());
        if (error)
            *error = status;
        return false;
    }
    if (waitForLink())
        return true;
    LogDial("Dial-up: no ppp link came up for %s%s\n", name, " in time");
    if (error)
        *error = -1;
    return false;
}

bool CRasDialer::peerReadable(const char* name) {
    CStr path;
    path.format("%s/%s", m_peersFolder.c_str(), name);
    // Opened only to learn whether it can be read, since being listed does not prove that. The
    // descriptor is closed again at once.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LogDial("Dial-up peer %s cannot be read: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

bool CRasDialer::waitForLink() {
    // Looks before it sleeps, so a link already up costs no wait. With 60000 ms and a poll of 250
    // ms it looks at 0, 250 and so on up to 60000, 241 times. Any ppp interface that is up counts,
    // whichever peer it belongs to.
    for (int waited_ms = 0; waited_ms <= m_dialWait_ms; waited_ms += kLinkPoll_ms) {
        if (!m_platform->upPppInterfaces().empty())
            return true;
        if (m_stop && m_stop->load() == 1)
            return false;
        SleepMs(kLinkPoll_ms);
    }
    return false;
}

bool CRasDialer::hangUp() {
    if (m_connection.handle.isEmpty())
        return false;
    int status = 0;
    // A poff that cannot start was already logged by the platform; here only its exit status is
    // reported. Either way the peer is forgotten below.
    if (m_platform->runCommand("poff", m_connection.handle.c_str(), status) && status != 0) {
        CStr detail;
        detail.format("%d", status);
        LogDial("Dial-up: poff %s ended with exit status %s\n", m_connection.handle.c_str(),
                detail.c_str());
    }
    m_connection = CRasConn();
    SleepMs(kHangUpWait_ms);
    return true;
}
