/*
 * Runs an OpenSSL client session over a socket that the caller owns and closes. After open has
 * tied the certificate check to the host, handshake, read and write each try one step, and
 * wantOrFail tells a mere wait from an end. On a want value the caller waits for the socket and
 * repeats the step. A failed or closed session sets m_broken, which keeps read, write and shutdown
 * off it until open starts anew.
 */
#include "CTlsChannel.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "base/CStr.h"
#include "base/Log.h"

namespace {

// A write to a socket the peer closed raises SIGPIPE, which would end the
// process; OpenSSL writes with plain write(), so the signal is held back on
// this thread and a pending one taken away again.
class SigPipeHold {
  public:
    SigPipeHold() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending belongs to someone else and must survive this object.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigPipeHold() {
        if (!m_wasPending) {
            const timespec none{0, 0};
            // The signal is consumed while still blocked, because restoring the old mask first
            // could deliver it. The zero time-out makes this a check, not a wait.
            while (sigtimedwait(&m_pipe, nullptr, &none) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

  private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending;
};

bool IsAddress(const char* host) {
    in_addr v4;
    in6_addr v6;
    return inet_pton(AF_INET, host, &v4) == 1 || inet_pton(AF_INET6, host, &v6) == 1;
}

CStr OpenSslError() {
    char text[256] = "";
    const unsigned long code = ERR_get_error();
    if (code)
        ERR_error_string_n(code, text, sizeof text);
    // Leftover queue entries would otherwise be blamed on the next OpenSSL call.
    ERR_clear_error();
    return CStr(code ? text : (errno ? strerror(errno) : "connection closed"));
}

} // namespace

CTlsChannel::~CTlsChannel() {
    release();
}

void CTlsChannel::release() {
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_context)
        SSL_CTX_free(m_context);
    // Cleared pointers let release run again, as after a failed open followed by the destructor.
    m_ssl = nullptr;
    m_context = nullptr;
}

bool CTlsChannel::open(int fd, const char* host) {
    release();
    m_broken = false;
    m_host = host;
    ERR_clear_error();
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context || SSL_CTX_set_default_verify_paths(m_context) != 1 ||
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION) != 1) {
        CStr line;
        line.format("TLS cannot start: %s\n", OpenSslError().c_str());
        WriteLog(line.c_str());
        release();
        return false;
    }
    // With peer verification on and no callback, a certificate that fails the check ends the
    // handshake.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    m_ssl = SSL_new(m_context);
    bool ready = m_ssl && SSL_set_fd(m_ssl, fd) == 1;
    if (ready && IsAddress(host)) {
        ready = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host) == 1;
    } else if (ready) {
        ready = SSL_set_tlsext_host_name(m_ssl, host) == 1 && SSL_set1_host(m_ssl, host) == 1;
    }
    if (!ready) {
        logFailure();
        release();
    }
    return ready;
}

int CTlsChannel::handshake() {
    if (!m_ssl)
        return -1;
    SigPipeHold hold;
    // OpenSslError falls back on errno, so a value from an earlier call must not pose as this
    // step's reason.
    errno = 0;
    const int result = SSL_connect(m_ssl);
    if (result == 1)
        return 1;
    const int step = wantOrFail(result);
    if (step == -1)
        logFailure();
    return step;
}

// A want value when the step only waits for the socket; else the channel
// is broken and -1 (0 when the peer closed cleanly).
int CTlsChannel::wantOrFail(int result) {
    // SSL_get_error also looks at the thread's error queue, so it must come before the queue is
    // cleared, and older entries would mislead it.
    const int error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ)
        return kWantRead;
    if (error == SSL_ERROR_WANT_WRITE)
        return kWantWrite;
    m_broken = true;
    return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

void CTlsChannel::logFailure() {
    CStr line;
    // A failed certificate check names the actual cause, so it takes precedence over the queue's
    // general handshake error.
    const long verdict = m_ssl ? SSL_get_verify_result(m_ssl) : X509_V_OK;
    if (verdict != X509_V_OK) {
        ERR_clear_error();
        line.format("TLS certificate of %s refused: %s\n", m_host.c_str(),
                    X509_verify_cert_error_string(verdict));
    } else {
        line.format("TLS handshake with %s failed: %s\n", m_host.c_str(), OpenSslError().c_str());
    }
    WriteLog(line.c_str());
}

int CTlsChannel::write(const void* data, int length) {
    if (!m_ssl || m_broken)
        return -1;
    SigPipeHold hold;
    const int n = SSL_write(m_ssl, data, length);
    if (n > 0)
        return n;
    const int step = wantOrFail(n);
    ERR_clear_error();
    // A clean close by the peer is still a failure for a writer, whereas read passes the 0 on as
    // the end of data, like recv.
    return step == 0 ? -1 : step;
}

int CTlsChannel::read(void* buffer, int size) {
    if (!m_ssl || m_broken)
        return -1;
    const int n = SSL_read(m_ssl, buffer, size);
    if (n > 0)
        return n;
    const int step = wantOrFail(n);
    ERR_clear_error();
    return step;
}

void CTlsChannel::shutdown() {
    if (!m_ssl || m_broken)
        return;
    SigPipeHold hold;
    // Called once, it sends the closing notice without waiting for the peer's. OpenSSL forbids it
    // after a fatal error, hence the m_broken test.
    SSL_shutdown(m_ssl);
    ERR_clear_error();
}
