/*
 * Opens a non-blocking IPv4 socket and moves bytes over it, in clear or through TLS. The calls
 * that transfer data, and the TLS handshake, are steps that untilDone repeats, with waitReady
 * polling between tries; connecting uses waitReady directly. Once startTls has stored a channel,
 * send and receive go through it on the same socket. A failed wait or step leaves its reason in
 * errno, so code that logs or closes first saves it.
 */
#include "CTcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CTlsChannel.h"
#include "base/Log.h"
#include "base/Thread.h"

namespace {

void LogFormatted(const char* format, const char* text, int number) {
    CStr line;
    line.format(format, text, number);
    WriteLog(line.c_str());
}

// The first IPv4 address of host; false when it cannot be found.
bool Resolve(const char* host, uint32_t& address_be) {
    in_addr dotted;
    if (inet_pton(AF_INET, host, &dotted) == 1) {
        address_be = dotted.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (*host == '\0' || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    address_be = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

// A plain socket call's result as a step of CTcpClient::untilDone.
int SocketStep(ssize_t result, int want) {
    if (result >= 0)
        return static_cast<int>(result);
    // An interrupted call also goes back through the wait, so the stop flag and the deadline are
    // looked at before the next try.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? want : -1;
}

} // namespace

CTcpClient::CTcpClient() = default;

CTcpClient::~CTcpClient() {
    close();
}

bool CTcpClient::connect(const char* host, int port, int timeLimit_s) {
    m_connectLimit_s = timeLimit_s;
    m_connectError = 0;
    const char* name = host ? host : "";
    if (strlen(name) > static_cast<size_t>(kMaxServerName)) {
        WriteLog("Server name longer than 253 characters refused\n");
        return false;
    }
    uint32_t address_be = 0;
    if (!Resolve(name, address_be)) {
        LogFormatted("DNS failed to locate host %s\n", name, 0);
        return false;
    }
    // A refused name or a failed look-up returns earlier, so the previous connection, its name and
    // its port stay as they were until here.
    m_serverName = name;
    m_port = port;
    close();
    if (!openSocket(address_be))
        return false;
    LogFormatted("Server %s:%d connected\n", m_serverName.c_str(), m_port);
    return true;
}

bool CTcpClient::openSocket(uint32_t address_be) {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        // socket() reports failure as -1, but the other methods test for kNoSocket, so the value
        // is translated.
        m_socket = kNoSocket;
        WriteLog("failed to open new socket\n");
        return false;
    }
    // Linger off lets close() return at once while the system still delivers queued data. A
    // failure here is logged and does not end the connection attempt.
    const linger off{0, 0};
    if (setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0)
        WriteLog("failed to close sock linger\n");
    if (waitConnected(address_be))
        return true;
    // Saved first, since closing and logging may overwrite errno.
    const int error = errno;
    m_connectError = error;
    close();
    LogFormatted("Failed to connect server at %s:%d\n", m_serverName.c_str(), m_port);
    CStr reason;
    reason.format("Connection error: %s\n", strerror(error));
    WriteLog(reason.c_str());
    return false;
}

// Sets errno to the reason when the connection is not made.
bool CTcpClient::waitConnected(uint32_t address_be) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(m_port));
    peer.sin_addr.s_addr = address_be;
    if (!SetNonBlocking(m_socket))
        return false;
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    // A limit of 8 seconds gives 8000 ms unless the reply limit is shorter. Zero or less gives a
    // deadline that has already passed, so only a connection made at once succeeds.
    const int limit_ms = m_connectLimit_s > 0 ? capped_ms(m_connectLimit_s * 1000) : 0;
    if (!waitReady(POLLOUT, TickCount_ms() + static_cast<uint32_t>(limit_ms)))
        return false;
    // The socket also becomes writable when the connection attempt fails; SO_ERROR tells the two
    // apart and supplies the reason for errno.
    int pending = 0;
    socklen_t size = sizeof pending;
    if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
        return false;
    errno = pending;
    return pending == 0;
}

bool CTcpClient::waitReady(short events, uint32_t deadline_ms) {
    for (;;) {
        if (stopRequested()) {
            errno = ECANCELED;
            return false;
        }
        // The unsigned difference stays right when the tick counter wraps: a deadline of 5 seen at
        // 4294967291 leaves 10 ms. The signed cast makes a passed deadline negative.
        const int left_ms = static_cast<int>(deadline_ms - TickCount_ms());
        if (left_ms <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd watch{m_socket, events, 0};
        // With 250 ms left and no event, the polls last about 100, 100 and 50 ms, and the stop
        // flag is read before each.
        const int ready = poll(&watch, 1, left_ms < kStopSlice_ms ? left_ms : kStopSlice_ms);
        // poll also reports errors and hang-ups this way; the caller's next socket call then finds
        // the actual failure.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

int CTcpClient::untilDone(const std::function<int()>& step, int timeout_ms) {
    // Fixed once for the whole call, so repeated steps share one time limit instead of each
    // starting a new one.
    const uint32_t deadline_ms = TickCount_ms() + static_cast<uint32_t>(capped_ms(timeout_ms));
    for (;;) {
        const int result = step();
        // Byte counts, failures and want values share one int, so a want value must never equal a
        // possible count, 0 or -1.
        if (result != CTlsChannel::kWantRead && result != CTlsChannel::kWantWrite)
            return result;
        // TLS may need to read in order to write, or the reverse, so the step's result picks the
        // event, not the direction of the caller.
        if (!waitReady(result == CTlsChannel::kWantRead ? POLLIN : POLLOUT, deadline_ms))
            return -1;
    }
}

int CTcpClient::capped_ms(int timeout_ms) const {
    // With a reply limit of 600000, the 180000 of a send stays; with 50 it becomes 50. A limit of
    // zero or less becomes 1 ms.
    const int wait_ms = timeout_ms < m_replyTimeout_ms ? timeout_ms : m_replyTimeout_ms;
    return wait_ms < 1 ? 1 : wait_ms;
}

bool CTcpClient::startTls() {
    if (m_socket == kNoSocket)
        return false;
    std::unique_ptr<CTlsChannel> channel(new CTlsChannel);
    int error = 0;
    if (channel->open(m_socket, m_serverName.c_str())) {
        errno = 0;
        // The handshake runs on a local channel, which becomes m_tls only on result 1, so
        // isSecure() never reports a half-made session.
        const int done = untilDone([&] { return channel->handshake(); }, m_replyTimeout_ms);
        if (done == 1) {
            m_tls = std::move(channel);
            return true;
        }
        error = errno;
        // The channel logged its own failures; a wait that ended is ours.
        if (error == ETIMEDOUT || error == ECANCELED) {
            CStr line;
            line.format("TLS handshake with %s: %s\n", m_serverName.c_str(),
                        error == ECANCELED ? "stopped" : "timed out");
            WriteLog(line.c_str());
        }
    }
    // After a failed handshake the socket is given up, so a later send returns -1 instead of going
    // out in clear.
    close();
    errno = error; // the reason, for the caller
    return false;
}

int CTcpClient::send(const void* data, int length) {
    if (m_socket == kNoSocket || !data || length < 1)
        return -1;
    CAutoLock hold(m_lock);
    // OpenSSL wants an unfinished write repeated with the same data and length, which the captured
    // arguments ensure. The result may be less than length, leaving the caller to send the rest.
    return untilDone(
        [&] {
            if (m_tls)
                return m_tls->write(data, length);
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
            // that could end the process.
            return SocketStep(::send(m_socket, data, static_cast<size_t>(length), MSG_NOSIGNAL),
                              CTlsChannel::kWantWrite);
        },
        kSendLimit_ms);
}

int CTcpClient::receive(void* buffer, int size) {
    if (m_socket == kNoSocket || !buffer || size < 1)
        return -1;
    return receiveWithin(buffer, size, m_replyTimeout_ms);
}

int CTcpClient::receiveWithin(void* buffer, int size, int timeout_ms) {
    if (m_socket == kNoSocket || !buffer || size < 1)
        return -1;
    // Bytes after the received ones read as zero, but a read that fills the buffer leaves no
    // terminator; for text, pass one byte less than the buffer holds.
    memset(buffer, 0, static_cast<size_t>(size));
    return untilDone(
        [&] {
            if (m_tls)
                return m_tls->read(buffer, size);
            return SocketStep(recv(m_socket, buffer, static_cast<size_t>(size), 0),
                              CTlsChannel::kWantRead);
        },
        timeout_ms);
}

void CTcpClient::close() {
    if (m_socket == kNoSocket)
        return;
    const int fd = m_socket;
    m_socket = kNoSocket;
    // The closing notice needs the descriptor still open, so the channel is shut down and freed
    // before the socket is closed.
    if (m_tls)
        m_tls->shutdown();
    m_tls.reset();
    shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

CStr CTcpClient::localAddressText() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // Stays the answer when there is no socket or its address cannot be read.
    char dotted[INET_ADDRSTRLEN] = "127.0.0.1";
    if (m_socket != kNoSocket &&
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &size) == 0)
        inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof dotted);
    CStr text;
    text.format("[%s]", dotted);
    return text;
}
