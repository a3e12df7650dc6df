#pragma once

#include "CSmtpReplyReader.h"
#include "CTcpClient.h"

class CMailMessage;

// How the mail connection is protected (setting MAIL_SECURITY).
enum MailSecurity { MAIL_PLAIN = 0, MAIL_STARTTLS = 1, MAIL_TLS = 2 };

// Delivers one composed mail per call over SMTP, with or without LOGIN
// authentication, in clear, after STARTTLS or in TLS from the first byte.
// Every command and reply goes to the log except HELO, the login name, the
// password and the message data.
class CSmtpClient : public CTcpClient {
  public:
    enum ReplyKind { GREETING, ACCEPTED, LOGIN_CHALLENGE, LOGIN_ACCEPTED, DATA_GO_AHEAD };

    static constexpr int kConnectLimit_s = 8;
    static constexpr int kChunkBytes = 2048;
    static constexpr int kReplyBytes = 8192;
    // The login texts are at most this long; a longer one is refused, as a
    // cut one would only be refused by the server.
    static constexpr int kMaxLoginText = 299;

    // 25 in clear, 587 for STARTTLS, 465 for TLS.
    static int DefaultPort(int security);

    // Server name, and the base64 login name and password when not null.
    void setServer(const char* server, const char* login, const char* password);
    // port 0 takes the mode's default port.
    void setSecurity(int security, int port);

    // One whole dialogue; true only when the server accepted the message.
    bool sendMail(CMailMessage& message, bool useLogin);
    // After sendMail failed: true when the server refused the mail for good
    // (a 5xx reply), so trying again cannot help; false for a temporary
    // failure (no connection, 4xx, time-out, stopped).
    bool refusedForGood() const { return m_refusedForGood; }
    // After sendMail failed: why, in words fit for the log (no secrets).
    const CStr& failureReason() const { return m_failureReason; }
    // Reads one whole reply and looks for the kind's code in it.
    bool expectReply(ReplyKind kind);

  private:
    bool sendCommand(const char* text, const char* logged);
    bool sendAll(const char* data, int length);
    bool startSecurity();
    bool hello();
    bool logIn();
    bool sendEnvelope(CMailMessage& message);
    bool sendData(CMailMessage& message);
    bool checkTexts(CMailMessage& message, bool useLogin);

    char m_reply[kReplyBytes] = {};
    CSmtpReplyReader m_reader;
    CStr m_login;
    CStr m_password;
    int m_security = MAIL_PLAIN;
    int m_mailPort = 25;
    bool m_refusedForGood = false;
    CStr m_failureReason;
};
