#include "CSmtpClient.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "CMailMessage.h"
#include "MailText.h"
#include "base/Log.h"
#include "base/Thread.h"

namespace {

const char* const kReplyCodes[] = {"220", "250", "334", "235", "354"};

void LogLine(const char* prefix, const char* text) {
    CStr line(prefix);
    line.append(text);
    WriteLog(line.c_str());
}

} // namespace

int CSmtpClient::DefaultPort(int security) {
    return security == MAIL_STARTTLS ? 587 : security == MAIL_TLS ? 465 : 25;
}

void CSmtpClient::setServer(const char* server, const char* login, const char* password) {
    m_serverName = server;
    if (login)
        m_login = login;
    if (password)
        m_password = password;
}

void CSmtpClient::setSecurity(int security, int port) {
    m_security = security == MAIL_STARTTLS || security == MAIL_TLS ? security : MAIL_PLAIN;
    m_mailPort = port > 0 ? port : DefaultPort(m_security);
}

bool CSmtpClient::sendMail(CMailMessage& message, bool useLogin) {
    if (!checkTexts(message, useLogin))
        return false;
    const CStr host = m_serverName;
    m_reader.reset();
    if (!connect(host.c_str(), m_mailPort, kConnectLimit_s))
        return false;
    if (m_security == MAIL_TLS && !startTls())
        return false;
    if (!expectReply(GREETING) || !startSecurity())
        return false;
    if (!(useLogin ? logIn() : hello()))
        return false;
    return sendEnvelope(message) && sendData(message);
}

bool CSmtpClient::checkTexts(CMailMessage& message, bool useLogin) {
    const char* refusal = nullptr;
    if (message.message().length() == 0)
        refusal = "Mail not sent: the message was not composed\n";
    else if (!IsSafeMailText(message.from.c_str()))
        refusal = "Mail not sent: the sender holds a line break or bracket\n";
    else if (useLogin && (m_login.length() > kMaxLoginText || m_password.length() > kMaxLoginText))
        refusal = "Mail not sent: the stored login or password is longer than 299 characters\n";
    else if (useLogin && (!IsSafeMailText(m_login.c_str()) || !IsSafeMailText(m_password.c_str())))
        refusal = "Mail not sent: the stored login or password holds a line break\n";
    if (refusal)
        WriteLog(refusal);
    return refusal == nullptr;
}

bool CSmtpClient::startSecurity() {
    if (m_security != MAIL_STARTTLS)
        return true;
    if (!sendCommand("EHLO kq\r\n", "EHLO kq\r\n") || !expectReply(ACCEPTED) ||
        !sendCommand("STARTTLS\r\n", "STARTTLS\r\n") || !expectReply(GREETING))
        return false;
    // Nothing said in clear may pass for a reply inside the protected channel.
    m_reader.reset();
    return startTls();
}

bool CSmtpClient::hello() {
    return sendCommand("HELO kq\r\n", nullptr) && expectReply(ACCEPTED);
}

bool CSmtpClient::logIn() {
    // Servers take AUTH only after EHLO.
    if (!sendCommand("EHLO kq\r\n", "EHLO kq\r\n") || !expectReply(ACCEPTED) ||
        !sendCommand("auth login\r\n", "auth login\r\n"))
        return false;
    bool challenged = false;
    for (int i = 0; i < 5 && !challenged; ++i)
        challenged = expectReply(LOGIN_CHALLENGE);
    if (!challenged)
        return false;
    CStr line;
    line.format("%s\r\n", m_login.c_str());
    if (!sendCommand(line.c_str(), "[login name]\r\n") || !expectReply(LOGIN_CHALLENGE))
        return false;
    line.format("%s\r\n", m_password.c_str());
    const bool accepted = sendCommand(line.c_str(), nullptr) && expectReply(LOGIN_ACCEPTED);
    memset(line.data(), 0, static_cast<size_t>(line.length()));
    return accepted;
}

bool CSmtpClient::sendEnvelope(CMailMessage& message) {
    CStr command;
    command.format("MAIL From: <%s>\r\n", message.from.c_str());
    if (!sendCommand(command.c_str(), command.c_str()) || !expectReply(ACCEPTED))
        return false;
    for (int i = 0; const char* address = message.recipientAddress(i); ++i) {
        command.format("RCPT TO: <%s>\r\n", address);
        if (!sendCommand(command.c_str(), command.c_str()) || !expectReply(ACCEPTED))
            return false;
    }
    return true;
}

bool CSmtpClient::sendData(CMailMessage& message) {
    if (!sendCommand("DATA\r\n", "DATA\r\n") || !expectReply(DATA_GO_AHEAD))
        return false;
    const CByteBuffer& bytes = message.message();
    for (int32_t offset = 0; offset < bytes.length(); offset += kChunkBytes) {
        const int32_t rest = bytes.length() - offset;
        // A cut message could still be accepted at the full stop.
        if (!sendAll(reinterpret_cast<const char*>(bytes.data()) + offset,
                     rest < kChunkBytes ? rest : kChunkBytes))
            return false;
    }
    return sendCommand("\r\n.\r\n", "\r\n.\r\n") && expectReply(ACCEPTED);
}

bool CSmtpClient::sendCommand(const char* text, const char* logged) {
    if (logged)
        LogLine("Snd:", logged);
    return sendAll(text, static_cast<int>(strlen(text)));
}

bool CSmtpClient::sendAll(const char* data, int length) {
    for (int sent = 0; sent < length;) {
        const int n = send(data + sent, length - sent);
        if (n <= 0) {
            CStr line;
            line.format("Mail send failed: %s\n",
                        n == 0 || errno == 0 ? "connection closed" : strerror(errno));
            WriteLog(line.c_str());
            return false;
        }
        sent += n;
    }
    return true;
}

bool CSmtpClient::expectReply(ReplyKind kind) {
    std::string reply;
    const uint32_t start_ms = TickCount_ms();
    while (!m_reader.take(reply)) {
        const int left_ms = replyTimeout_ms() - static_cast<int>(TickCount_ms() - start_ms);
        errno = 0;
        const int n = left_ms > 0 ? receiveWithin(m_reply, kReplyBytes - 1, left_ms) : -1;
        if (n <= 0) {
            const bool late = left_ms <= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
            LogLine("No reply from the mail server: ", n == 0 ? "connection closed\n"
                                                       : late ? "timed out\n"
                                                              : "receive failed\n");
            return false;
        }
        m_reader.feed(m_reply, n);
    }
    memset(m_reply, 0, sizeof m_reply);
    memcpy(m_reply, reply.data(), reply.size());
    LogLine("Rcv:", m_reply);
    return strstr(m_reply, kReplyCodes[kind]) != nullptr;
}
