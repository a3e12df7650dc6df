#pragma once

#include "base/CStr.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// TLS over a connected non-blocking socket, the server's certificate
// checked against the system's trust store (SSL_CERT_FILE / SSL_CERT_DIR
// move it) and its name against the host. Every step returns kWantRead or
// kWantWrite when it must wait for the socket; the caller waits (with its
// own limits) and calls the same step again with the same arguments.
class CTlsChannel {
  public:
    static constexpr int kWantRead = -2;
    static constexpr int kWantWrite = -3;

    CTlsChannel() = default;
    CTlsChannel(const CTlsChannel&) = delete;
    CTlsChannel& operator=(const CTlsChannel&) = delete;
    ~CTlsChannel();

    // Prepares the channel on socket fd; false, logged, when it cannot.
    bool open(int fd, const char* host);
    // 1 when the handshake is done; -1, logged with the reason, when the
    // server cannot be trusted or the handshake fails; else a want value.
    int handshake();
    // One write or read; the bytes moved, 0 when the peer closed, -1 on
    // error, or a want value.
    int write(const void* data, int length);
    int read(void* buffer, int size);
    // Sends the closing notice when the channel is healthy.
    void shutdown();

  private:
    void logFailure();
    void release();
    int wantOrFail(int result);

    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    bool m_broken = false;
    CStr m_host;
};
