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

bool SetBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 &&
           fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) != -1;
}

timeval ToTimeval(int ms) {
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000) * 1000};
}

} // namespace

CTcpClient::CTcpClient() = default;

CTcpClient::~CTcpClient() {
    close();
}

bool CTcpClient::connect(const char* host, int port, int timeLimit_s) {
    m_connectLimit_s = timeLimit_s;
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
    m_serverName = name;
    m_port = port;
    close();
    if (!openSocket(address_be))
        return false;
    LogFormatted("Server %s:%d connected\n", m_serverName.c_str(), m_port);
    SetBlocking(m_socket, true);
    setTimeouts(m_replyTimeout_ms, m_replyTimeout_ms);
    return true;
}

bool CTcpClient::openSocket(uint32_t address_be) {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        m_socket = kNoSocket;
        WriteLog("failed to open new socket\n");
        return false;
    }
    const linger off{0, 0};
    if (setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0)
        WriteLog("failed to close sock linger\n");
    if (waitConnected(address_be))
        return true;
    const int error = errno;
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
    if (!SetBlocking(m_socket, false))
        return false;
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd watch{m_socket, POLLOUT, 0};
    const int ready = poll(&watch, 1, m_connectLimit_s > 0 ? m_connectLimit_s * 1000 : 0);
    if (ready <= 0) {
        errno = ready == 0 ? ETIMEDOUT : errno;
        return false;
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
        return false;
    errno = pending;
    return pending == 0;
}

void CTcpClient::setTimeouts(int receive_ms, int send_ms) {
    const timeval receiveLimit = ToTimeval(receive_ms), sendLimit = ToTimeval(send_ms);
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &receiveLimit, sizeof receiveLimit);
    setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
}

bool CTcpClient::startTls() {
    if (m_socket == kNoSocket)
        return false;
    m_tls.reset(new CTlsChannel);
    if (m_tls->open(m_socket, m_serverName.c_str()))
        return true;
    m_tls.reset();
    close();
    return false;
}

int CTcpClient::send(const void* data, int length) {
    if (m_socket == kNoSocket || !data || length < 1)
        return -1;
    CAutoLock hold(m_lock);
    if (m_tls)
        return m_tls->write(data, length);
    return static_cast<int>(::send(m_socket, data, static_cast<size_t>(length), MSG_NOSIGNAL));
}

int CTcpClient::receive(void* buffer, int size) {
    if (m_socket == kNoSocket || !buffer || size < 1)
        return -1;
    memset(buffer, 0, static_cast<size_t>(size));
    if (m_tls)
        return m_tls->read(buffer, size);
    return static_cast<int>(recv(m_socket, buffer, static_cast<size_t>(size), 0));
}

int CTcpClient::receiveWithin(void* buffer, int size, int timeout_ms) {
    if (m_socket == kNoSocket)
        return -1;
    const int wait_ms = timeout_ms < 1                   ? 1
                        : timeout_ms < m_replyTimeout_ms ? timeout_ms
                                                         : m_replyTimeout_ms;
    setTimeouts(wait_ms, m_replyTimeout_ms);
    return receive(buffer, size);
}

void CTcpClient::close() {
    if (m_socket == kNoSocket)
        return;
    const int fd = m_socket;
    m_socket = kNoSocket;
    if (m_tls)
        m_tls->shutdown();
    m_tls.reset();
    shutdown(fd, SHUT_RDWR);
    ::close(fd);
}
