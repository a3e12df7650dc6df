#pragma once

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// TLS over a connected socket, the server's certificate checked against the
// system's trust store (SSL_CERT_FILE / SSL_CERT_DIR move it) and its name
// against the host. Reads and writes keep the socket's time limits.
class CTlsChannel {
  public:
    CTlsChannel() = default;
    CTlsChannel(const CTlsChannel&) = delete;
    CTlsChannel& operator=(const CTlsChannel&) = delete;
    ~CTlsChannel();

    // Handshake on socket fd; false, logged with the reason, when the
    // server cannot be trusted or the handshake fails.
    bool open(int fd, const char* host);
    // One write or read; the bytes moved, 0 when the peer closed, -1 on error.
    int write(const void* data, int length);
    int read(void* buffer, int size);
    // Sends the closing notice when the channel is healthy.
    void shutdown();

  private:
    void logFailure(const char* host);
    void release();

    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    bool m_broken = false;
};
