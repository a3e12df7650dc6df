#pragma once

#include "CSmtpReplyReader.h"
#include "CTcpClient.h"

class CIniFile;
class CMailMessage;

// How the mail connection is protected (setting MAIL_SECURITY).
enum MailSecurity { MAIL_PLAIN = 0, MAIL_STARTTLS = 1, MAIL_TLS = 2 };

// Delivers one composed mail per call over SMTP, with or without LOGIN
// authentication, in clear, after STARTTLS or in TLS from the first byte.
// Every command and reply goes to the log except HELO, the login name, the
// password and the message data.
class CSmtpClient : public CTcpClient {
  public:
    static constexpr int kConnectLimit_s = 8;
    // How long the server may take to answer (RFC 5321): the greeting and
    // every command five minutes, its verdict on the message data ten, as
    // it may check the whole mail first. setReplyTimeout_ms shortens them.
    static constexpr int kGreetingLimit_ms = 5 * 60 * 1000;
    static constexpr int kCommandLimit_ms = 5 * 60 * 1000;
    static constexpr int kDataEndLimit_ms = 10 * 60 * 1000;
    struct Limits {
        int greeting_ms = kGreetingLimit_ms;
        int command_ms = kCommandLimit_ms;
        int dataEnd_ms = kDataEndLimit_ms;
    };
    static constexpr int kChunkBytes = 2048;
    static constexpr int kReplyBytes = 8192;
    // The login texts are at most this long; a longer one is refused, as a
    // cut one would only be refused by the server.
    static constexpr int kMaxLoginText = 299;

    // 25 in clear, 587 for STARTTLS, 465 for TLS.
    static int DefaultPort(int security);

    // Server name, and the base64 login name and password when not null.
    void setServer(const char* server, const char* login, const char* password);
    // port 0 takes the mode's default port. A mode other than 0, 1 or 2 or
    // a port outside 0..65535 is refused: false, and sendMail then fails
    // (temporarily) with the reason, so that nothing goes out less safely.
    bool setSecurity(int security, int port);
    // setSecurity with the stored MAIL_SECURITY and MAIL_PORT; a stored text
    // that is not a whole number is refused as well. Missing: 0.
    bool readSecurity(CIniFile& store);
    // The name said in HELO and EHLO; empty (the default): the machine's
    // fully qualified name, or the local address as [a.b.c.d].
    void setHelloName(const char* name) { m_helloName = name; }
    // Other reply limits (tests).
    void setLimits(const Limits& limits) { m_limits = limits; }

    // One whole dialogue; true only when the server accepted the message.
    bool sendMail(CMailMessage& message, bool useLogin);
    // After sendMail failed: true when the server refused the mail for good
    // (a 5xx reply), so trying again cannot help; false for a temporary
    // failure (no connection, 4xx, time-out, stopped).
    bool refusedForGood() const { return m_refusedForGood; }
    // After sendMail failed: why, in words fit for the log (no secrets).
    const CStr& failureReason() const { return m_failureReason; }

  private:
    enum ReplyKind {
        GREETING,
        ACCEPTED,
        TLS_GO_AHEAD,
        LOGIN_CHALLENGE,
        LOGIN_ACCEPTED,
        DATA_GO_AHEAD,
        DATA_ACCEPTED
    };

    bool useSecurity(const char* security, const char* port);
    bool dialogue(CMailMessage& message, bool useLogin);
    // Reads one whole reply; true only when its code is the kind's.
    bool expectReply(ReplyKind kind);
    bool receiveReply(ReplyKind kind, CSmtpReplyReader::Reply& reply);
    bool sendCommand(const char* text, const char* logged);
    bool sendAll(const char* data, int length);
    bool startSecurity();
    bool secureNow();
    CStr helloName() const;
    bool hello(const char* verb);
    bool logIn();
    bool loginOffered();
    bool sendEnvelope(CMailMessage& message);
    bool sendData(CMailMessage& message);
    bool checkTexts(CMailMessage& message, bool useLogin);
    // Notes the reason for the failure in progress; always false.
    bool fail(const char* reason, bool forGood = false);
    // The reason for a failed wait or transfer: its result and errno.
    bool failTransfer(const char* what, int result, int error);

    char m_reply[kReplyBytes] = {};
    CSmtpReplyReader m_reader;
    CStr m_login;
    CStr m_password;
    CStr m_helloName;
    Limits m_limits;
    int m_security = MAIL_PLAIN;
    int m_mailPort = 25;
    CStr m_securityRefusal; // why the stored mode or port cannot be used
    bool m_refusedForGood = false;
    CStr m_failureReason;
};
