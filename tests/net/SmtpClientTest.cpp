#include <gtest/gtest.h>

#include <string>

#include "NetTestSupport.h"
#include "base/DateTime.h"
#include "base/Thread.h"
#include "net/CMailMessage.h"
#include "net/CSmtpClient.h"

namespace {

using S = ScriptedServer;

// "user" and "secret" as the login dialog stores them.
constexpr const char* kLogin = "dXNlcg==";
constexpr const char* kPassword = "c2VjcmV0";

void Compose(CMailMessage& mail, const char* body = "Motion detected") {
    mail.from = "alarm@example.com";
    mail.subject = "Motion";
    mail.body = body;
    mail.addRecipient("guard@example.com", nullptr);
    ASSERT_TRUE(mail.composeAt(MakeLocalTime(2004, 3, 5, 7, 8, 9)));
}

std::string Bytes(const CByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<size_t>(buffer.length()));
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Delivery {
    bool sent;
    std::string log;
};

Delivery Send(const char* host, int port, int security, bool login, CMailMessage& mail,
              const char* password = kPassword, int replyTimeout_ms = 5000) {
    LogWatch watch;
    CSmtpClient client;
    client.setReplyTimeout_ms(replyTimeout_ms);
    client.setServer(host, kLogin, password);
    client.setSecurity(security, port);
    const bool sent = client.sendMail(mail, login);
    return {sent, watch.text()};
}

} // namespace

TEST(SmtpClient, DefaultPortsFollowTheSecurity) {
    EXPECT_EQ(25, CSmtpClient::DefaultPort(MAIL_PLAIN));
    EXPECT_EQ(587, CSmtpClient::DefaultPort(MAIL_STARTTLS));
    EXPECT_EQ(465, CSmtpClient::DefaultPort(MAIL_TLS));
}

TEST(SmtpClient, PlainMailArrivesAsComposed) {
    MailServer server(0);
    CMailMessage mail;
    Compose(mail);
    const Delivery result = Send("127.0.0.1", server.port, MAIL_PLAIN, false, mail);
    ASSERT_TRUE(result.sent) << result.log;
    ASSERT_EQ(1u, server.mails().size());
    // The line end before the full stop belongs to the end mark.
    EXPECT_EQ(Bytes(mail.message()) + "\r\n", server.mails()[0]);
    EXPECT_TRUE(Contains(server.envelopes()[0], "\"to\": [\"guard@example.com\"]"));
    const std::string& log = result.log;
    EXPECT_TRUE(Contains(log, "Server 127.0.0.1:" + std::to_string(server.port) + " connected\n"));
    EXPECT_TRUE(Contains(log, "\nRcv:220 "));
    EXPECT_FALSE(Contains(log, "HELO"));
    EXPECT_TRUE(Contains(log, "\nSnd:MAIL From: <alarm@example.com>\r\n\n"));
    EXPECT_TRUE(Contains(log, "\nSnd:RCPT TO: <guard@example.com>\r\n\n"));
    EXPECT_TRUE(Contains(log, "\nSnd:DATA\r\n\n"));
    EXPECT_TRUE(Contains(log, "\nRcv:354"));
    EXPECT_TRUE(Contains(log, "\nSnd:\r\n.\r\n\n"));
    EXPECT_TRUE(Contains(log, "\nRcv:250 OK stored\r\n\n"));
    EXPECT_FALSE(Contains(log, "TW90aW9u")); // no message data
}

TEST(SmtpClient, LoginMailNeverLogsTheLogin) {
    MailServer server(0, "user", "secret");
    CMailMessage mail;
    Compose(mail);
    const Delivery result = Send("127.0.0.1", server.port, MAIL_PLAIN, true, mail);
    ASSERT_TRUE(result.sent) << result.log;
    ASSERT_EQ(1u, server.mails().size());
    EXPECT_EQ(Bytes(mail.message()) + "\r\n", server.mails()[0]);
    EXPECT_TRUE(Contains(server.envelopes()[0], "\"login\": true"));
    EXPECT_TRUE(Contains(result.log, "\nSnd:EHLO kq\r\n\n"));
    EXPECT_TRUE(Contains(result.log, "\nSnd:auth login\r\n\n"));
    EXPECT_TRUE(Contains(result.log, "\nRcv:235"));
    EXPECT_FALSE(Contains(result.log, kLogin));
    EXPECT_FALSE(Contains(result.log, kPassword));
}

TEST(SmtpClient, WrongPasswordFailsAfterThePasswordLine) {
    MailServer server(0, "user", "secret");
    CMailMessage mail;
    Compose(mail);
    const Delivery result = Send("127.0.0.1", server.port, MAIL_PLAIN, true, mail, "d3Jvbmc=");
    EXPECT_FALSE(result.sent);
    EXPECT_TRUE(Contains(result.log, "\nRcv:535")) << result.log;
    EXPECT_FALSE(Contains(result.log, "d3Jvbmc="));
    EXPECT_FALSE(Contains(result.log, "MAIL From"));
    EXPECT_TRUE(server.mails().empty());
}

TEST(SmtpClient, SecureMailArrivesWithTrustedCertificate) {
    TrustTestCertificate(true);
    for (int security : {MAIL_STARTTLS, MAIL_TLS}) {
        MailServer server(security);
        CMailMessage mail;
        Compose(mail);
        const Delivery result = Send("localhost", server.port, security, false, mail);
        ASSERT_TRUE(result.sent) << security << result.log;
        ASSERT_EQ(1u, server.mails().size());
        EXPECT_EQ(Bytes(mail.message()) + "\r\n", server.mails()[0]);
        EXPECT_TRUE(Contains(server.envelopes()[0], "\"tls\": true"));
    }
}

TEST(SmtpClient, UntrustedCertificateFailsTheMail) {
    TrustTestCertificate(false);
    for (int security : {MAIL_STARTTLS, MAIL_TLS}) {
        MailServer server(security);
        CMailMessage mail;
        Compose(mail);
        const Delivery result = Send("localhost", server.port, security, false, mail);
        EXPECT_FALSE(result.sent);
        EXPECT_TRUE(Contains(result.log, "TLS certificate of localhost refused: ")) << result.log;
        EXPECT_FALSE(Contains(result.log, "MAIL From"));
        EXPECT_TRUE(server.mails().empty());
    }
    TrustTestCertificate(true);
}

TEST(SmtpClient, CertificateForAnotherNameIsRefused) {
    TrustTestCertificate(true);
    MailServer server(MAIL_TLS);
    CMailMessage mail;
    Compose(mail);
    // The certificate names localhost and 127.0.0.1, not 127.0.0.2.
    const Delivery result = Send("127.0.0.2", server.port, MAIL_TLS, false, mail);
    EXPECT_FALSE(result.sent);
    EXPECT_TRUE(Contains(result.log, "Failed to connect server at 127.0.0.2") ||
                Contains(result.log, "TLS certificate of 127.0.0.2 refused"))
        << result.log;
}

TEST(SmtpClient, PlainClientIsRefusedByServerThatWantsStartTls) {
    MailServer server(MAIL_STARTTLS);
    CMailMessage mail;
    Compose(mail);
    const Delivery result = Send("127.0.0.1", server.port, MAIL_PLAIN, false, mail);
    EXPECT_FALSE(result.sent);
    EXPECT_TRUE(server.mails().empty());
}

// What real servers will not do, played by a scripted server.
struct ScriptCase {
    const char* name;
    bool login;
    std::vector<S::Step> steps;
    bool sent;
    std::vector<const char*> logHas;
    std::vector<const char*> logLacks;
    std::vector<const char*> linesLack; // commands the client must not send
    int rcptCommands = -1;              // how many RCPT commands it sent; -1 any
};

class SmtpScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SmtpScript, Dialogue) {
    const ScriptCase& c = GetParam();
    ScriptedServer server(c.steps);
    CMailMessage mail;
    Compose(mail);
    mail.addRecipient("second@example.com", nullptr);
    ASSERT_TRUE(mail.compose());
    const Delivery result =
        Send("127.0.0.1", server.port(), MAIL_PLAIN, c.login, mail, kPassword, 1500);
    EXPECT_EQ(c.sent, result.sent) << result.log;
    for (const char* part : c.logHas)
        EXPECT_TRUE(Contains(result.log, part)) << part << " in\n" << result.log;
    for (const char* part : c.logLacks)
        EXPECT_FALSE(Contains(result.log, part)) << part << " in\n" << result.log;
    const std::vector<std::string> lines = server.lines();
    int rcptCommands = 0;
    for (const std::string& line : lines) {
        rcptCommands += line.rfind("RCPT TO:", 0) == 0;
        for (const char* command : c.linesLack)
            EXPECT_FALSE(Contains(line, command)) << line;
    }
    if (c.rcptCommands >= 0) {
        EXPECT_EQ(c.rcptCommands, rcptCommands);
    }
}

std::vector<S::Step> Accepting(std::vector<S::Step> start) {
    const std::vector<S::Step> rest = {
        S::ReadLine(), S::Send("250 sender ok\r\n"), S::ReadLine(), S::Send("250 one\r\n"),
        S::ReadLine(), S::Send("250 two\r\n"),       S::ReadLine(), S::Send("354 go\r\n"),
        S::ReadData(),
    };
    start.insert(start.end(), rest.begin(), rest.end());
    start.push_back(S::Send("250 queued\r\n"));
    start.push_back(S::Hang());
    return start;
}

std::string Long(char fill, size_t size) {
    return std::string(size, fill);
}

const std::string kHugeGreeting = "220-" + Long('a', 9000) + "\r\n220 end\r\n";

INSTANTIATE_TEST_SUITE_P(
    Scripts, SmtpScript,
    ::testing::Values(
        ScriptCase{"SplitAndMultiLineReplies",
                   false,
                   Accepting({S::Send("22"), S::Pause(200), S::Send("0-first\r\n220"),
                              S::Pause(200), S::Send(" second\r\n"), S::ReadLine(),
                              S::Send("250-a\r\n"), S::Pause(100), S::Send("250 b\r\n")}),
                   true,
                   {"\nRcv:220-first\r\n220 second\r\n\n", "\nRcv:250-a\r\n250 b\r\n\n",
                    "\nRcv:250 queued\r\n"},
                   {},
                   {}},
        ScriptCase{
            "LoginChallengeAfterSecondRead",
            true,
            Accepting({S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"),
                       S::ReadLine(), S::Send("220 again\r\n"), S::Pause(50),
                       S::Send("334 VXNlcm5hbWU6\r\n"), S::ReadLine(),
                       S::Send("334 UGFzc3dvcmQ6\r\n"), S::ReadLine(), S::Send("235 ok\r\n")}),
            true,
            {"\nSnd:[login name]\r\n\n", "\nRcv:235 ok"},
            {kLogin, kPassword},
            {}},
        ScriptCase{"FiveRepliesWithoutChallenge",
                   true,
                   {S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"), S::ReadLine(),
                    S::Send("500 a\r\n"), S::Pause(50), S::Send("500 b\r\n"), S::Pause(50),
                    S::Send("500 c\r\n"), S::Pause(50), S::Send("500 d\r\n"), S::Pause(50),
                    S::Send("500 e\r\n"), S::Pause(50), S::Send("334 late\r\n"), S::Hang()},
                   false,
                   {"\nRcv:500 e\r\n"},
                   {"Rcv:334", "[login name]"},
                   {kLogin}},
        ScriptCase{"LoginRefused",
                   true,
                   {S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"), S::ReadLine(),
                    S::Send("334 VXNlcm5hbWU6\r\n"), S::ReadLine(), S::Send("334 UGFzc3dvcmQ6\r\n"),
                    S::ReadLine(), S::Send("535 no\r\n"), S::Hang()},
                   false,
                   {"\nSnd:[login name]\r\n\n", "\nRcv:535 no\r\n"},
                   {kPassword, "MAIL From"},
                   {"MAIL"}},
        ScriptCase{"FirstRecipientRefused",
                   false,
                   {S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"), S::ReadLine(),
                    S::Send("250 ok\r\n"), S::ReadLine(), S::Send("550 no such user\r\n"),
                    S::ReadLine(), S::Hang()},
                   false,
                   {"\nRcv:550 no such user\r\n"},
                   {"Snd:DATA"},
                   {"DATA"},
                   1},
        ScriptCase{"HugeReplyIsCutAndTheNextOneStaysInStep",
                   false,
                   Accepting({S::Send(kHugeGreeting), S::ReadLine(), S::Send("250 hello\r\n")}),
                   true,
                   {"\nRcv:220-aaa", "\nRcv:250 hello\r\n"},
                   {"220 end"},
                   {}},
        ScriptCase{"ServerNeverAnswers",
                   false,
                   {S::Hang()},
                   false,
                   {"No reply from the mail server: timed out\n"},
                   {"Rcv:"},
                   {"HELO"}},
        ScriptCase{"ServerClosesMidDialogue",
                   false,
                   {S::Send("220 hi\r\n"), S::ReadLine(), S::Close()},
                   false,
                   {"No reply from the mail server: connection closed\n"},
                   {"MAIL From"},
                   {}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST(SmtpClient, ConnectFailuresAreLogged) {
    CMailMessage mail;
    Compose(mail);
    const int closedPort = FreePort();
    const uint32_t start_ms = TickCount_ms();
    Delivery refused = Send("127.0.0.1", closedPort, MAIL_PLAIN, false, mail);
    EXPECT_FALSE(refused.sent);
    EXPECT_LT(TickCount_ms() - start_ms, 4000u); // refused at once, not after the limit
    EXPECT_TRUE(Contains(
        refused.log, "Failed to connect server at 127.0.0.1:" + std::to_string(closedPort) + "\n"));
    EXPECT_TRUE(Contains(refused.log, "Connection error: Connection refused\n"));

    Delivery unknown = Send("no-such-host.invalid", 25, MAIL_PLAIN, false, mail);
    EXPECT_FALSE(unknown.sent);
    EXPECT_TRUE(Contains(unknown.log, "DNS failed to locate host no-such-host.invalid\n"));
}

TEST(SmtpClient, LargeMessageGoesOutWhole) {
    MailServer server(0);
    CMailMessage mail;
    Compose(mail, std::string(300000, 'x').c_str());
    const Delivery result = Send("127.0.0.1", server.port, MAIL_PLAIN, false, mail);
    ASSERT_TRUE(result.sent) << result.log;
    ASSERT_EQ(1u, server.mails().size());
    EXPECT_EQ(Bytes(mail.message()) + "\r\n", server.mails()[0]);
}
