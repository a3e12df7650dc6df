#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "base/CCriticalSection.h"
#include "base/CStr.h"

class CTlsChannel;

// A TCP client connection over IPv4: connects within a time limit, then
// sends and receives on the caller's thread, in clear or through TLS once
// startTls() succeeded. Every wait is a poll() in short slices, so that a
// stop flag ends it soon whatever the time limit.
class CTcpClient {
  public:
    static constexpr int kNoSocket = -100;
    // DNS's own limit: a longer name cannot be a host, and cutting one would
    // connect to another host.
    static constexpr int kMaxServerName = 253;
    // The longest any one wait may take unless setReplyTimeout_ms shortens
    // it: a server that stops answering never holds the caller for good.
    static constexpr int kReplyTimeout_ms = 10 * 60 * 1000;
    // A send that cannot move a byte for this long fails (RFC 5321's limit
    // for a block of message data).
    static constexpr int kSendLimit_ms = 3 * 60 * 1000;
    // How often a wait looks at the stop flag.
    static constexpr int kStopSlice_ms = 100;

    CTcpClient();
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;
    virtual ~CTcpClient();

    bool connect(const char* host, int port, int timeLimit_s);
    // -1 without a socket, null data or length < 1; else one send's result.
    // A failed call leaves the reason in errno (ETIMEDOUT, ECANCELED when
    // stopped).
    virtual int send(const void* data, int length);
    // -1 without a socket, null buffer or size < 1; else zero-fills the
    // buffer and returns one receive's result (0: the server closed).
    virtual int receive(void* buffer, int size);
    virtual void close();

    // TLS on the open connection, checked against the connected host name;
    // the handshake waits at most the reply limit.
    bool startTls();
    bool isSecure() const { return m_tls != nullptr; }
    bool isConnected() const { return m_socket != kNoSocket; }

    // Shortens every wait (tests); never lengthens the callers' own limits.
    void setReplyTimeout_ms(int timeout_ms) { m_replyTimeout_ms = timeout_ms; }
    int replyTimeout_ms() const { return m_replyTimeout_ms; }
    // A flag that, once it reads 1, ends any wait of connect, send or
    // receive within a fraction of a second (the call fails). Null: none.
    // Set before the connection is used, from the thread that uses it.
    void setStopFlag(const std::atomic<int>* stop) { m_stop = stop; }
    bool stopRequested() const { return m_stop && m_stop->load() == 1; }
    // errno of the last failed connect (0 after a failed name look-up).
    int connectError() const { return m_connectError; }
    const CStr& serverName() const { return m_serverName; }
    // This end's address as a mail address literal, "[127.0.0.1]".
    CStr localAddressText() const;
    int port() const { return m_port; }

  protected:
    // receive() that waits at most timeout_ms (bounded by the reply limit).
    int receiveWithin(void* buffer, int size, int timeout_ms);
    // timeout_ms bounded by the reply limit.
    int capped_ms(int timeout_ms) const;

    CCriticalSection m_lock; // held around every send
    int m_socket = kNoSocket;
    CStr m_serverName;
    int m_port = 0;
    int m_connectLimit_s = 0;
    const std::atomic<int>* m_stop = nullptr; // set before use, then only read

  private:
    bool openSocket(uint32_t address_be);
    bool waitConnected(uint32_t address_be);
    // Waits until the socket is ready for events; false with errno set
    // (ETIMEDOUT, ECANCELED when stopped, or poll's reason).
    bool waitReady(short events, uint32_t deadline_ms);
    // Repeats step, which returns CTlsChannel's want values while it must
    // wait, until it is done or the wait fails (-1).
    int untilDone(const std::function<int()>& step, int timeout_ms);

    int m_replyTimeout_ms = kReplyTimeout_ms;
    int m_connectError = 0;
    std::unique_ptr<CTlsChannel> m_tls;
};
