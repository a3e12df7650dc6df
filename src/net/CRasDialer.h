#pragma once

#include <atomic>
#include <memory>

#include "CRasConn.h"
#include "IDialupPlatform.h"

class CLockedList;
class CStrTable;

// Dials a pppd peer when the computer is offline and hangs up the link it
// made. Owned by the main window; dial and hangUp run on the delivery
// worker's thread, listEntries also on the user-interface thread.
class CRasDialer {
  public:
    // How long dial waits for the link to come up.
    static constexpr int kDialWait_ms = 60000;
    // Time the link is given to go down after poff.
    static constexpr int kHangUpWait_ms = 1000;

    // platform null: the real pppd tools.
    explicit CRasDialer(const char* peersFolder,
                        std::unique_ptr<IDialupPlatform> platform = nullptr);
    CRasDialer(const CRasDialer&) = delete;
    CRasDialer& operator=(const CRasDialer&) = delete;
    // Hangs up the link this dialer made.
    virtual ~CRasDialer();

    // Appends one CRasConn per ppp link that is up; the list's count.
    int listConnections(CLockedList& list);
    // Inserts one owned CRasEntry per peer; the number inserted.
    int listEntries(CStrTable& table);
    // pon for the peer, then waits for a link. error (may be null) gets
    // pon's exit status, or -1 when no link came up in time.
    bool dial(const char* entryName, int* error);
    bool hangUp();

    void setDialWait_ms(int wait_ms) { m_dialWait_ms = wait_ms; }
    // Dialing stops waiting once this flag is 1 (g_quit unless set).
    void setStopFlag(const std::atomic<int>* stop) { m_stop = stop; }
    const CStr& peersFolder() const { return m_peersFolder; }

  private:
    bool peerReadable(const char* name);
    bool waitForLink();

    const CStr m_peersFolder;
    std::unique_ptr<IDialupPlatform> m_platform;
    // The peer we started (handle empty when none): the worker's thread
    // while it runs, the owner's after it ended.
    CRasConn m_connection;
    int m_dialWait_ms = kDialWait_ms;
    const std::atomic<int>* m_stop;
};
