#pragma once

#include <atomic>
#include <memory>

#include "base/CCriticalSection.h"
#include "base/CStr.h"

class CTlsChannel;

// A TCP client connection over IPv4: connects within a time limit, then
// sends and receives on a blocking socket on the caller's thread, in clear
// or through TLS once startTls() succeeded.
class CTcpClient {
  public:
    static constexpr int kNoSocket = -100;
    // DNS's own limit: a longer name cannot be a host, and cutting one would
    // connect to another host.
    static constexpr int kMaxServerName = 253;
    // How long one receive or send may wait, so that a server that stops
    // answering never holds the caller for good.
    static constexpr int kReplyTimeout_ms = 30000;

    CTcpClient();
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;
    virtual ~CTcpClient();

    bool connect(const char* host, int port, int timeLimit_s);
    // -1 without a socket, null data or length < 1; else one send's result.
    virtual int send(const void* data, int length);
    // -1 without a socket, null buffer or size < 1; else zero-fills the
    // buffer and returns one receive's result (0: the server closed).
    virtual int receive(void* buffer, int size);
    virtual void close();

    // TLS on the open connection, checked against the connected host name.
    bool startTls();
    bool isSecure() const { return m_tls != nullptr; }
    bool isConnected() const { return m_socket != kNoSocket; }

    void setReplyTimeout_ms(int timeout_ms) { m_replyTimeout_ms = timeout_ms; }
    int replyTimeout_ms() const { return m_replyTimeout_ms; }
    // A flag that, once it reads 1, ends any wait of connect, send or
    // receive within a fraction of a second (the call fails). Null: none.
    // Set before the connection is used, from the thread that uses it.
    void setStopFlag(const std::atomic<int>* stop) { m_stop = stop; }
    const CStr& serverName() const { return m_serverName; }
    int port() const { return m_port; }

  protected:
    // receive() that waits at most timeout_ms (bounded by the reply limit).
    int receiveWithin(void* buffer, int size, int timeout_ms);

    CCriticalSection m_lock; // held around every send
    int m_socket = kNoSocket;
    CStr m_serverName;
    int m_port = 0;
    int m_connectLimit_s = 0;
    const std::atomic<int>* m_stop = nullptr; // set before use, then only read

  private:
    bool openSocket(uint32_t address_be);
    bool waitConnected(uint32_t address_be);
    void setTimeouts(int receive_ms, int send_ms);

    int m_replyTimeout_ms = kReplyTimeout_ms;
    std::unique_ptr<CTlsChannel> m_tls;
};
