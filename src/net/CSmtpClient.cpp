#include "CSmtpClient.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "CMailMessage.h"
#include "MailText.h"
#include "base/Log.h"
#include "base/Thread.h"
#include "settings/CIniFile.h"
#include "settings/SettingsSchema.h"

namespace {

struct ReplyStep {
    int code;
    // A pointer to a member, so the table names which limit applies while its value comes from the
    // client's own m_limits at the time of the wait.
    int CSmtpClient::Limits::*limit_ms;
    const char* what; // completes "time-out ..."
};

// Indexed by ReplyKind, so the rows must stay in the order of that enum.
const ReplyStep kSteps[] = {
    {220, &CSmtpClient::Limits::greeting_ms, "waiting for the greeting"},
    {250, &CSmtpClient::Limits::command_ms, "waiting for a reply"},
    {220, &CSmtpClient::Limits::command_ms, "waiting for the reply to STARTTLS"},
    {334, &CSmtpClient::Limits::command_ms, "waiting for the login challenge"},
    {235, &CSmtpClient::Limits::command_ms, "waiting for the login verdict"},
    {354, &CSmtpClient::Limits::command_ms, "waiting for the reply to DATA"},
    {250, &CSmtpClient::Limits::dataEnd_ms, "waiting for the verdict on the message"},
};

void LogLine(const char* prefix, const char* text) {
    CStr line(prefix);
    line.append(text);
    WriteLog(line.c_str());
}

// The last line of a reply without its line end.
CStr LastLine(const std::string& reply) {
    size_t end = reply.size();
    while (end > 0 && (reply[end - 1] == '\n' || reply[end - 1] == '\r'))
        --end;
    // From "250-a\r\n250 OK\r\n" the loop above drops the last line end, and the search finds the
    // break after the first line, leaving "250 OK". The test for 0 keeps end - 1 from wrapping on
    // an empty reply.
    const size_t start = reply.rfind('\n', end == 0 ? 0 : end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return CStr(reply.substr(from, end - from).c_str());
}

// The mechanisms a reply to EHLO offers on its "AUTH" lines (or the older
// "AUTH="), separated by blanks; false when it has no such line.
bool AuthMechanisms(const char* reply, std::string& mechanisms) {
    bool offered = false;
    for (const char* line = reply; *line;) {
        const size_t length = strcspn(line, "\r\n");
        const char* word = line + 4; // after "250-" or "250 "
        if (length > 8 && strncasecmp(word, "AUTH", 4) == 0 && (word[4] == ' ' || word[4] == '=')) {
            offered = true;
            mechanisms.append(" ").append(word + 5, length - 9);
        }
        line += length;
        line += strspn(line, "\r\n");
    }
    return offered;
}

bool OffersMechanism(const std::string& mechanisms, const char* name) {
    const std::string padded = mechanisms + " ";
    const size_t length = strlen(name);
    for (size_t at = 0; (at = padded.find(' ', at)) != std::string::npos; ++at)
        if (strncasecmp(padded.c_str() + at + 1, name, length) == 0 &&
            padded[at + 1 + length] == ' ')
            return true;
    return false;
}

} // namespace

int CSmtpClient::DefaultPort(int security) {
    return security == MAIL_STARTTLS ? 587 : security == MAIL_TLS ? 465 : 25;
}

void CSmtpClient::setServer(const char* server, const char* login, const char* password) {
    m_serverName = server;
    // A null login or password leaves the stored one as it is.
    if (login)
        m_login = login;
    if (password)
        m_password = password;
}

bool CSmtpClient::setSecurity(int security, int port) {
    // The numbers go through text so that they meet the same range checks as stored settings.
    CStr securityText, portText;
    securityText.format("%d", security);
    portText.format("%d", port);
    return useSecurity(securityText.c_str(), portText.c_str());
}

bool CSmtpClient::readSecurity(CIniFile& store) {
    CStr security, port;
    store.getString(Schema::MAIL_SECURITY.section, Schema::MAIL_SECURITY.key, "", security);
    store.getString(Schema::MAIL_PORT.section, Schema::MAIL_PORT.key, "", port);
    return useSecurity(security.c_str(), port.c_str());
}

bool CSmtpClient::useSecurity(const char* security, const char* port) {
    int mode = 0, number = 0;
    m_securityRefusal = "";
    if (!ParseExactInt(Schema::MAIL_SECURITY, security, Schema::MAIL_SECURITY_RANGE,
                       "0 (plain), 1 (STARTTLS) or 2 (TLS)", mode, m_securityRefusal) ||
        !ParsePort(Schema::MAIL_PORT, port, number, m_securityRefusal))
        return false;
    m_security = mode;
    m_mailPort = number > 0 ? number : DefaultPort(m_security);
    return true;
}

bool CSmtpClient::sendMail(CMailMessage& message, bool useLogin) {
    // Cleared for each mail, so that the result of the one before is not taken for this one's.
    m_refusedForGood = false;
    m_failureReason = "";
    if (!m_securityRefusal.isEmpty()) {
        CStr line;
        line.format("Mail not sent: the setting %s\n", m_securityRefusal.c_str());
        WriteLog(line.c_str());
        return fail(m_securityRefusal.c_str());
    }
    if (!checkTexts(message, useLogin))
        return false;
    const CStr host = m_serverName;
    // Bytes left from an earlier connection would otherwise be read as this server's greeting.
    m_reader.reset();
    if (!connect(host.c_str(), m_mailPort, kConnectLimit_s)) {
        // A stop also makes connect fail, so it is asked for first and not reported as a network
        // error.
        if (stopRequested())
            return fail("stopped");
        CStr reason;
        reason.format("no connection: %s",
                      connectError() ? strerror(connectError()) : "the server name is not known");
        return fail(reason.c_str());
    }
    const bool sent = dialogue(message, useLogin);
    close();
    return sent;
}

bool CSmtpClient::dialogue(CMailMessage& message, bool useLogin) {
    // With MAIL_TLS the handshake comes before the greeting; with STARTTLS the greeting and a
    // first EHLO go in clear and the handshake follows.
    if (m_security == MAIL_TLS && !secureNow())
        return false;
    if (!expectReply(GREETING) || !startSecurity())
        return false;
    // logIn says its own EHLO, so HELO is used only without a login. After STARTTLS this is the
    // second hello, which the protocol asks for inside the new channel.
    if (!(useLogin ? logIn() : hello("HELO")))
        return false;
    return sendEnvelope(message) && sendData(message);
}

bool CSmtpClient::checkTexts(CMailMessage& message, bool useLogin) {
    const char* refusal = nullptr;
    if (message.message().length() == 0)
        refusal = "Mail not sent: the message was not composed\n";
    else if (ServerNamesPort(m_serverName.c_str()))
        refusal = "Mail not sent: the server name holds a port; the port goes in MAIL_PORT\n";
    else if (!IsSafeMailText(message.from.c_str()))
        refusal = "Mail not sent: the sender holds a line break or bracket\n";
    else if (useLogin && (m_login.length() > kMaxLoginText || m_password.length() > kMaxLoginText))
        refusal = "Mail not sent: the stored login or password is longer than 299 characters\n";
    else if (useLogin && (!IsSafeMailText(m_login.c_str()) || !IsSafeMailText(m_password.c_str())))
        refusal = "Mail not sent: the stored login or password holds a line break\n";
    if (!refusal)
        return true;
    WriteLog(refusal);
    CStr reason(refusal + strlen("Mail not sent: "));
    reason.data()[reason.length() - 1] = '\0';
    return fail(reason.c_str());
}

bool CSmtpClient::startSecurity() {
    if (m_security != MAIL_STARTTLS)
        return true;
    if (!hello("EHLO") || !sendCommand("STARTTLS\r\n", "STARTTLS\r\n") ||
        !expectReply(TLS_GO_AHEAD))
        return false;
    // Nothing said in clear may pass for a reply inside the protected channel.
    m_reader.reset();
    return secureNow();
}

bool CSmtpClient::secureNow() {
    if (startTls())
        return true;
    if (stopRequested())
        return fail("stopped");
    CStr reason;
    reason.format(errno == ETIMEDOUT ? "time-out waiting for the TLS handshake with %s"
                                     : "no trusted TLS connection to %s",
                  m_serverName.c_str());
    return fail(reason.c_str());
}

CStr CSmtpClient::helloName() const {
    if (!m_helloName.isEmpty())
        return m_helloName;
    const CStr name = MachineDomainName();
    // An empty name or one with a space would spoil the hello command, so the local address stands
    // in for it.
    return IsSafeMailText(name.c_str()) && !strchr(name.c_str(), ' ') && !name.isEmpty()
               ? name
               : localAddressText();
}

// HELO is not logged, as before; EHLO is, since the server's answer to it
// tells what it offers.
bool CSmtpClient::hello(const char* verb) {
    CStr command;
    command.format("%s %s\r\n", verb, helloName().c_str());
    const bool logged = strcmp(verb, "EHLO") == 0;
    return sendCommand(command.c_str(), logged ? command.c_str() : nullptr) &&
           expectReply(ACCEPTED);
}

bool CSmtpClient::logIn() {
    // Servers take AUTH only after EHLO.
    if (!hello("EHLO") || !loginOffered() || !sendCommand("auth login\r\n", "auth login\r\n") ||
        !expectReply(LOGIN_CHALLENGE))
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

// A server that offers no LOGIN would only answer "auth login" with a
// refusal that names no cause; what the settings must change is said
// instead. Asking again cannot help while they stay as they are.
bool CSmtpClient::loginOffered() {
    std::string mechanisms;
    CStr reason;
    if (!AuthMechanisms(m_reply, mechanisms))
        reason = "the server offers no login (no AUTH in its reply to EHLO): untick \"Server need "
                 "authentication\" or choose the security under which it offers one";
    else if (!OffersMechanism(mechanisms, "LOGIN"))
        reason.format("the server offers no LOGIN authentication, only AUTH%s", mechanisms.c_str());
    else
        return true;
    CStr line;
    line.format("Mail not sent: %s\n", reason.c_str());
    WriteLog(line.c_str());
    return fail(reason.c_str(), true);
}

bool CSmtpClient::sendEnvelope(CMailMessage& message) {
    CStr command;
    command.format("MAIL From: <%s>\r\n", message.from.c_str());
    if (!sendCommand(command.c_str(), command.c_str()) || !expectReply(ACCEPTED))
        return false;
    // recipientAddress gives null past the last index, which ends the loop. One refused recipient
    // fails the whole mail, and as DATA has not been sent yet, nobody gets it.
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
    // Sends full chunks and then the rest: a message of two and a half chunks takes three calls.
    for (int32_t offset = 0; offset < bytes.length(); offset += kChunkBytes) {
        const int32_t rest = bytes.length() - offset;
        // A cut message could still be accepted at the full stop.
        if (!sendAll(reinterpret_cast<const char*>(bytes.data()) + offset,
                     rest < kChunkBytes ? rest : kChunkBytes))
            return false;
    }
    // The first line end closes the message's last line, so that the full stop stands alone and
    // marks the end. Only the reply to it says that the server has taken the mail.
    return sendCommand("\r\n.\r\n", "\r\n.\r\n") && expectReply(DATA_ACCEPTED);
}

bool CSmtpClient::sendCommand(const char* text, const char* logged) {
    if (logged)
        LogLine("Snd:", logged);
    return sendAll(text, static_cast<int>(strlen(text)));
}

bool CSmtpClient::sendAll(const char* data, int length) {
    for (int sent = 0; sent < length;) {
        // Cleared so that a failure without an error number of its own is logged as a closed
        // connection and not with an older error.
        errno = 0;
        const int n = send(data + sent, length - sent);
        if (n <= 0) {
            // Saved at once, since building and writing the log line may change errno before
            // failTransfer needs it.
            const int error = errno;
            CStr line;
            line.format("Mail send failed: %s\n",
                        n == 0 || error == 0 ? "connection closed" : strerror(error));
            WriteLog(line.c_str());
            return failTransfer("sending the mail", n, error);
        }
        sent += n;
    }
    return true;
}

bool CSmtpClient::expectReply(ReplyKind kind) {
    CSmtpReplyReader::Reply reply;
    if (!receiveReply(kind, reply))
        return false;
    // m_reply is the receive buffer too, but its bytes are already in the reader and may be
    // overwritten. The zeros end the copied text for the log.
    memset(m_reply, 0, sizeof m_reply);
    memcpy(m_reply, reply.text.data(), reply.text.size());
    LogLine("Rcv:", m_reply);
    if (reply.code == kSteps[kind].code)
        return true;
    const CStr line = LastLine(reply.text);
    // A 5xx code is a refusal for good: 550 / 100 is 5. A 451 gives 4 and leaves the mail open to
    // another try. Code 0 marks a reply without a usable code and is handled below.
    if (reply.code != 0)
        return fail(line.c_str(), reply.code / 100 == 5);
    CStr reason("malformed reply: ");
    reason.append(line.c_str());
    return fail(reason.c_str());
}

bool CSmtpClient::receiveReply(ReplyKind kind, CSmtpReplyReader::Reply& reply) {
    const ReplyStep& step = kSteps[kind];
    const uint32_t start_ms = TickCount_ms();
    // The limit covers the whole reply, not each read, so a server that sends a few bytes at a
    // time cannot stretch the wait.
    const int limit_ms = capped_ms(m_limits.*step.limit_ms);
    // Asks the reader first, as the bytes of an earlier read may already hold the next reply.
    while (!m_reader.take(reply)) {
        // After 12000 ms of a 30000 ms limit, 18000 are left. The unsigned difference stays right
        // when the tick counter wraps.
        const int left_ms = limit_ms - static_cast<int>(TickCount_ms() - start_ms);
        // Set beforehand so that running out of time without another read, where n is -1, is also
        // reported as a time-out.
        errno = ETIMEDOUT;
        const int n = left_ms > 0 ? receiveWithin(m_reply, kReplyBytes - 1, left_ms) : -1;
        if (n <= 0) {
            const int error = errno;
            const bool late = error == ETIMEDOUT;
            LogLine("No reply from the mail server: ", n == 0            ? "connection closed\n"
                                                       : stopRequested() ? "stopped\n"
                                                       : late            ? "timed out\n"
                                                                         : "receive failed\n");
            return failTransfer(step.what, n, error);
        }
        m_reader.feed(m_reply, n);
    }
    return true;
}

bool CSmtpClient::failTransfer(const char* what, int result, int error) {
    CStr reason;
    // A stop is asked for first, because it shows up as a failed transfer and would otherwise be
    // blamed on the network.
    if (stopRequested())
        reason = "stopped";
    else if (result == 0)
        reason.format("connection closed while %s", what);
    else if (error == ETIMEDOUT)
        reason.format("time-out %s", what);
    else
        reason.format("network error while %s: %s", what, strerror(error));
    return fail(reason.c_str());
}

// Returns false in every case, so that a failing step can record its reason and end in one
// statement.
bool CSmtpClient::fail(const char* reason, bool forGood) {
    m_failureReason = reason;
    m_refusedForGood = forGood;
    return false;
}
