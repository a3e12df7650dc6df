/*
 * Sends mails with CSmtpClient to real servers in child processes and to scripted ones, and checks
 * the result, the log and what reached the other side. Send is the common path: it opens a view of
 * the log, sets up a client, sends, and returns the outcome with the log text and the reason for a
 * failure. The real servers show delivery, login and certificate checks, while a table of scripts
 * covers replies that are split, cut, refused or absent. Failures are also told apart as refused
 * for good or failed for now. Trust in certificates is set through the process's environment, so
 * it carries over from test to test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "NetTestSupport.h"
#include "base/DateTime.h"
#include "base/Thread.h"
#include "net/CMailMessage.h"
#include "net/CSmtpClient.h"
#include "net/MailText.h"
#include "settings/CIniFile.h"

namespace {

using S = ScriptedServer;

// "user" and "secret" as the login dialog stores them.
constexpr const char* kLogin = "dXNlcg==";
constexpr const char* kPassword = "c2VjcmV0";

// The ASSERT leaves this function and not the test that called it; the failure is still recorded
// there. Composing is the last step because it works on the fields and the recipient set above.
void Compose(CMailMessage& mail, const char* body = "Motion detected") {
    mail.from = "alarm@example.com";
    mail.subject = "Motion";
    mail.body = body;
    mail.addRecipient("guard@example.com", nullptr);
    ASSERT_TRUE(mail.compose());
}

// Built from pointer and length, so a zero byte in the message would not cut the comparison short.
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
    bool refused; // for good
    std::string reason;
};

Delivery Send(const char* host, int port, int security, bool login, CMailMessage& mail,
              const char* password = kPassword, int replyTimeout_ms = 5000,
              CSmtpClient* useClient = nullptr) {
    LogWatch watch;
    CSmtpClient ownClient;
    // A caller passes its own client when it needs something set beforehand, such as limits or a
    // stop flag. Without one, a new client is used and nothing carries over from an earlier mail.
    CSmtpClient& client = useClient ? *useClient : ownClient;
    client.setReplyTimeout_ms(replyTimeout_ms);
    client.setServer(host, kLogin, password);
    client.setSecurity(security, port);
    const bool sent = client.sendMail(mail, login);
    // The members are filled from left to right, after sendMail has returned. The reason becomes a
    // std::string here, since ownClient ends with this function.
    return {sent, watch.text(), client.refusedForGood(), client.failureReason().c_str()};
}

} // namespace

TEST(SmtpClient, DefaultPortsFollowTheSecurity) {
    // These are the standard ports for plain SMTP, for submission with STARTTLS and for TLS from
    // the first byte.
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
    // An ASSERT, as the lines below index the first mail and envelope.
    ASSERT_EQ(1u, server.mails().size());
    // The line end before the full stop belongs to the end mark.
    EXPECT_EQ(Bytes(mail.message()) + "\r\n", server.mails()[0]);
    EXPECT_TRUE(Contains(server.envelopes()[0], "\"to\": [\"guard@example.com\"]"));
    const std::string& log = result.log;
    // The LF at the end of the pattern closes the log entry, so a longer port number that starts
    // with the same digits would not match.
    EXPECT_TRUE(Contains(log, "Server 127.0.0.1:" + std::to_string(server.port) + " connected\n"));
    EXPECT_TRUE(Contains(log, "\nRcv:220 "));
    // The client does greet, as GreetsWithTheMachineNameOrItsAddress reads from the server's side,
    // but that command must not appear in the log of a mail without login.
    EXPECT_FALSE(Contains(log, "HELO"));
    // The first LF ends the entry's time line, CR LF belongs to the command itself, and the last
    // LF ends the entry. The pattern thus holds the complete entry and leaves no room for added
    // text.
    EXPECT_TRUE(Contains(log, "\nSnd:MAIL From: <alarm@example.com>\r\n\n"));
    EXPECT_TRUE(Contains(log, "\nSnd:RCPT TO: <guard@example.com>\r\n\n"));
    EXPECT_TRUE(Contains(log, "\nSnd:DATA\r\n\n"));
    EXPECT_TRUE(Contains(log, "\nRcv:354"));
    // The end mark is logged as an entry of its own, while the data before it is left out.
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
    // With a login the client greets with EHLO, as the reply to it is where a server lists the
    // ways to log in.
    EXPECT_TRUE(Contains(result.log, "\nSnd:EHLO ")) << result.log;
    EXPECT_FALSE(Contains(result.log, "EHLO kq"));
    EXPECT_TRUE(Contains(result.log, "\nSnd:auth login\r\n\n"));
    EXPECT_TRUE(Contains(result.log, "\nRcv:235"));
    // Both texts are checked in their encoded form, the form in which they are handed to the
    // client. The scripted cases show what the log holds instead of the name: "[login name]".
    EXPECT_FALSE(Contains(result.log, kLogin));
    EXPECT_FALSE(Contains(result.log, kPassword));
}

TEST(SmtpClient, WrongPasswordFailsAfterThePasswordLine) {
    MailServer server(0, "user", "secret");
    CMailMessage mail;
    Compose(mail);
    const Delivery result = Send("127.0.0.1", server.port, MAIL_PLAIN, true, mail, "d3Jvbmc=");
    EXPECT_FALSE(result.sent);
    // 535 is the server's answer to a finished login attempt, so the password line did go out. The
    // two checks that follow show that the line stayed out of the log and that no envelope was
    // started.
    EXPECT_TRUE(Contains(result.log, "\nRcv:535")) << result.log;
    EXPECT_FALSE(Contains(result.log, "d3Jvbmc="));
    EXPECT_FALSE(Contains(result.log, "MAIL From"));
    EXPECT_TRUE(server.mails().empty());
}

TEST(SmtpClient, SecureMailArrivesWithTrustedCertificate) {
    TrustTestCertificate(true);
    for (int security : {MAIL_STARTTLS, MAIL_TLS}) {
        // The same number goes to server and client. MAIL_STARTTLS and MAIL_TLS must therefore
        // stay the 1 and 2 that MailServerArgs compares with, or the server would start in another
        // mode.
        MailServer server(security);
        CMailMessage mail;
        Compose(mail);
        const Delivery result = Send("localhost", server.port, security, false, mail);
        ASSERT_TRUE(result.sent) << security << result.log;
        ASSERT_EQ(1u, server.mails().size());
        EXPECT_EQ(Bytes(mail.message()) + "\r\n", server.mails()[0]);
        // Noted by the server, so a client that fell back to an unencrypted connection would fail
        // here although its mail arrived.
        EXPECT_TRUE(Contains(server.envelopes()[0], "\"tls\": true"));
    }
}

TEST(SmtpClient, UntrustedCertificateFailsTheMail) {
    // The servers use the same certificate as in the test above; what changes is the bundle the
    // client trusts, which is now empty.
    TrustTestCertificate(false);
    for (int security : {MAIL_STARTTLS, MAIL_TLS}) {
        MailServer server(security);
        CMailMessage mail;
        Compose(mail);
        const Delivery result = Send("localhost", server.port, security, false, mail);
        EXPECT_FALSE(result.sent);
        EXPECT_TRUE(Contains(result.log, "TLS certificate of localhost refused: ")) << result.log;
        // The refusal has to come before the envelope, so neither sender nor recipient is given to
        // a server that was not verified.
        EXPECT_FALSE(Contains(result.log, "MAIL From"));
        EXPECT_TRUE(server.mails().empty());
    }
    // The setting belongs to the whole process, so it is put back for the tests that follow.
    TrustTestCertificate(true);
}

// The server is reached under the name or address the client was given and
// shows a trusted certificate, made out for another name and address: only
// the name check can stop the mail.
TEST(SmtpClient, CertificateForAnotherNameOrAddressIsRefused) {
    TrustTestCertificate(true);
    for (const char* host : {"localhost", "127.0.0.1"}) {
        for (int security : {MAIL_STARTTLS, MAIL_TLS}) {
            SCOPED_TRACE(std::string(host) + " " + std::to_string(security));
            MailServer server(security, "", "", 0, "127.0.0.1", true);
            CMailMessage mail;
            Compose(mail);
            const Delivery result = Send(host, server.port, security, false, mail);
            EXPECT_FALSE(result.sent);
            const std::string at = std::string(host) + ":" + std::to_string(server.port);
            // Shows that the failure came after the connection was made and not from the name
            // lookup or the connect.
            EXPECT_TRUE(Contains(result.log, "Server " + at + " connected\n")) << result.log;
            EXPECT_TRUE(
                Contains(result.log, std::string("TLS certificate of ") + host + " refused: "))
                << result.log;
            EXPECT_TRUE(Contains(result.log, "mismatch")) << result.log; // not the trust
            EXPECT_FALSE(Contains(result.log, "MAIL From"));
            EXPECT_TRUE(server.mails().empty());
            // A certificate problem can be cured on either side, so it counts as a failure for
            // now.
            EXPECT_FALSE(result.refused);
        }
    }
}

TEST(SmtpClient, PlainClientIsRefusedByServerThatWantsStartTls) {
    MailServer server(MAIL_STARTTLS);
    CMailMessage mail;
    Compose(mail);
    // The client is told to use no encryption and the server insists on STARTTLS. The mail must
    // fail; the client may not change the security by itself.
    const Delivery result = Send("127.0.0.1", server.port, MAIL_PLAIN, false, mail);
    EXPECT_FALSE(result.sent);
    EXPECT_TRUE(server.mails().empty());
}

// What real servers will not do, played by a scripted server.
struct ScriptCase {
    // Also becomes the last part of the test's name, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    bool login;
    // The steps are in the server's order: a SEND is what the client receives, a READ_LINE waits
    // for one command of the client.
    std::vector<S::Step> steps;
    bool sent;
    // Parts of the log, not whole entries. A leading LF ties a part to the start of a message, and
    // a doubled one at the end shows that nothing follows the reply.
    std::vector<const char*> logHas;
    std::vector<const char*> logLacks;
    std::vector<const char*> linesLack; // commands the client must not send
    int rcptCommands = -1;              // how many RCPT commands it sent; -1 any
    // In the table this goes with a final reply in the 5xx range and with a login the server does
    // not offer. A 4xx reply, a time-out, a closed connection, a malformed reply or an unexpected
    // 220 leaves it false.
    bool refused = false;               // refused for good
    // For a reply of several lines this is its last line: "250-checked" followed by "451 4.3.0 try
    // later" gives the latter. A mail that was sent has an empty reason.
    const char* reason = "";            // the failure's reason
};

// Failures name the case, not its bytes.
void PrintTo(const ScriptCase& c, std::ostream* out) {
    *out << c.name;
}

class SmtpScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SmtpScript, Dialogue) {
    const ScriptCase& c = GetParam();
    ScriptedServer server(c.steps);
    CMailMessage mail;
    Compose(mail);
    // The second recipient makes the client send two RCPT commands, so a script can refuse the
    // first and check that the second never comes. The message was already composed for one
    // recipient and has to be composed again.
    mail.addRecipient("second@example.com", nullptr);
    ASSERT_TRUE(mail.compose());
    // The limit of 1500 ms ends the cases in which the server stays silent, yet is far longer than
    // the pauses of at most 200 ms inside the scripts.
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
        // rfind with position 0 tests nothing but the start of the line, and the result adds 0 or
        // 1. With both recipients accepted the count is 2; when the first is refused it must stay
        // 1.
        rcptCommands += line.rfind("RCPT TO:", 0) == 0;
        for (const char* command : c.linesLack)
            EXPECT_FALSE(Contains(line, command)) << line;
    }
    if (c.rcptCommands >= 0) {
        EXPECT_EQ(c.rcptCommands, rcptCommands);
    }
    EXPECT_EQ(c.refused, result.refused) << result.reason;
    EXPECT_EQ(c.reason, result.reason);
}

// Completes a script whose start ends with the reply to the greeting command. The rest answers the
// sender, two recipients and DATA, reads the message and accepts it. The two RCPT replies match
// the two recipients of the test body; with another number the script and the client would fall
// out of step.
std::vector<S::Step> Accepting(std::vector<S::Step> start) {
    const std::vector<S::Step> rest = {
        S::ReadLine(), S::Send("250 sender ok\r\n"), S::ReadLine(), S::Send("250 one\r\n"),
        S::ReadLine(), S::Send("250 two\r\n"),       S::ReadLine(), S::Send("354 go\r\n"),
        S::ReadData(),
    };
    start.insert(start.end(), rest.begin(), rest.end());
    start.push_back(S::Send("250 queued\r\n"));
    // The connection stays open, so the client must take its success from the reply and not from
    // the server's closing. Whatever it sends afterwards is neither read nor answered.
    start.push_back(S::Hang());
    return start;
}

std::string Long(char fill, size_t size) {
    return std::string(size, fill);
}

// The first line has 4 + 9000 + 2 = 9006 bytes and the closing one 9. The case that uses it
// expects "220 end" to be missing from the log, yet the next reply, "250 hello", to be read as the
// answer to the greeting command. The rest of a cut reply must therefore be consumed and not left
// for the next read.
const std::string kHugeGreeting = "220-" + Long('a', 9000) + "\r\n220 end\r\n";

// Each row is name, login, steps, sent, logHas, logLacks, linesLack, and then, where the defaults
// do not fit, the number of RCPT commands, the refusal and its reason. Pauses between two sends
// make the client receive a reply in pieces: "22", "0-first" with "220", and " second" have to
// become one reply. Replies sent ahead of time, such as the 334 after "220 again", must not draw
// the login name out of the client. In "554 5.7.1 score 250" the 250 is mere text; the code at the
// start of the line decides.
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
        ScriptCase{"LoginEndsAtTheFirstReplyThatIsNoChallenge",
                   true,
                   {S::Send("220 hi\r\n"), S::ReadLine(),
                    S::Send("250-hello\r\n250 AUTH PLAIN LOGIN\r\n"), S::ReadLine(),
                    S::Send("220 again\r\n"), S::Pause(50), S::Send("334 VXNlcm5hbWU6\r\n"),
                    S::ReadLine(), S::Hang()},
                   false,
                   {"\nRcv:220 again\r\n"},
                   {"Rcv:334", "[login name]"},
                   {kLogin},
                   -1,
                   false,
                   "220 again"},
        ScriptCase{"AuthRefusedEndsAtOnce",
                   true,
                   {S::Send("220 hi\r\n"), S::ReadLine(),
                    S::Send("250-hello\r\n250-auth login\r\n250 8BITMIME\r\n"), S::ReadLine(),
                    S::Send("504 no such mechanism\r\n"), S::Pause(50), S::Send("500 b\r\n"),
                    S::Pause(50), S::Send("334 late\r\n"), S::Hang()},
                   false,
                   {"\nRcv:504 no such mechanism\r\n"},
                   {"Rcv:500 b", "Rcv:334", "[login name]"},
                   {kLogin},
                   -1,
                   true,
                   "504 no such mechanism"},
        ScriptCase{"LoginRefused",
                   true,
                   {S::Send("220 hi\r\n"), S::ReadLine(),
                    S::Send("250-hello\r\n250 AUTH=LOGIN\r\n"), S::ReadLine(),
                    S::Send("334 VXNlcm5hbWU6\r\n"), S::ReadLine(), S::Send("334 UGFzc3dvcmQ6\r\n"),
                    S::ReadLine(), S::Send("535 no\r\n"), S::Hang()},
                   false,
                   {"\nSnd:[login name]\r\n\n", "\nRcv:535 no\r\n"},
                   {kPassword, "MAIL From"},
                   {"MAIL"},
                   -1,
                   true,
                   "535 no"},
        // Asked to log in where no login is offered, the client says so
        // instead of sending "auth login" blindly.
        ScriptCase{"LoginThatIsNotOfferedIsNotTried",
                   true,
                   {S::Send("220 hi\r\n"), S::ReadLine(),
                    S::Send("250-hello\r\n250-SIZE 1000\r\n250 AUTHORITY x\r\n"), S::ReadLine(),
                    S::Hang()},
                   false,
                   {"\nMail not sent: the server offers no login (no AUTH in its reply to EHLO)"},
                   {"Snd:auth login", "[login name]"},
                   {"auth login", kLogin},
                   -1,
                   true,
                   "the server offers no login (no AUTH in its reply to EHLO): untick \"Server "
                   "need authentication\" or choose the security under which it offers one"},
        ScriptCase{"LoginMechanismThatIsNotOfferedIsNotTried",
                   true,
                   {S::Send("220 hi\r\n"), S::ReadLine(),
                    S::Send("250-hello\r\n250-AUTH PLAIN CRAM-MD5 LOGINX\r\n250 8BITMIME\r\n"),
                    S::ReadLine(), S::Hang()},
                   false,
                   {"\nMail not sent: the server offers no LOGIN authentication, only AUTH PLAIN "
                    "CRAM-MD5 LOGINX\n"},
                   {"Snd:auth login"},
                   {"auth login", kLogin},
                   -1,
                   true,
                   "the server offers no LOGIN authentication, only AUTH PLAIN CRAM-MD5 LOGINX"},
        ScriptCase{"FirstRecipientRefused",
                   false,
                   {S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"), S::ReadLine(),
                    S::Send("250 ok\r\n"), S::ReadLine(), S::Send("550 no such user\r\n"),
                    S::ReadLine(), S::Hang()},
                   false,
                   {"\nRcv:550 no such user\r\n"},
                   {"Snd:DATA"},
                   {"DATA"},
                   1,
                   true,
                   "550 no such user"},
        ScriptCase{"RefusalOfTheDataNamingAnotherCode",
                   false,
                   {S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"), S::ReadLine(),
                    S::Send("250 ok\r\n"), S::ReadLine(), S::Send("250 one\r\n"), S::ReadLine(),
                    S::Send("250 two\r\n"), S::ReadLine(), S::Send("354 go\r\n"), S::ReadData(),
                    S::Send("554-5.7.1 refused\r\n554 5.7.1 score 250\r\n"), S::Hang()},
                   false,
                   {"\nRcv:554-5.7.1 refused\r\n554 5.7.1 score 250\r\n"},
                   {},
                   {},
                   2,
                   true,
                   "554 5.7.1 score 250"},
        ScriptCase{"TemporaryRefusalOfTheData",
                   false,
                   {S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"), S::ReadLine(),
                    S::Send("250 ok\r\n"), S::ReadLine(), S::Send("250 one\r\n"), S::ReadLine(),
                    S::Send("250 two\r\n"), S::ReadLine(), S::Send("354 go\r\n"), S::ReadData(),
                    S::Send("250-checked\r\n451 4.3.0 try later\r\n"), S::Hang()},
                   false,
                   {"\nRcv:250-checked\r\n451 4.3.0 try later\r\n"},
                   {},
                   {},
                   2,
                   false,
                   "451 4.3.0 try later"},
        ScriptCase{"CutGreetingThatIsNoReply",
                   false,
                   {S::Send("220" + Long('x', 8188)), S::ReadLine(), S::Hang()},
                   false,
                   {"\nRcv:220x"},
                   {},
                   {"HELO"},
                   -1,
                   false,
                   "malformed reply: 220x"},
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
                   {"HELO"},
                   -1,
                   false,
                   "time-out waiting for the greeting"},
        ScriptCase{"ServerClosesMidDialogue",
                   false,
                   {S::Send("220 hi\r\n"), S::ReadLine(), S::Close()},
                   false,
                   {"No reply from the mail server: connection closed\n"},
                   {"MAIL From"},
                   {},
                   -1,
                   false,
                   "connection closed while waiting for a reply"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST(SmtpClient, ConnectFailuresAreLogged) {
    CMailMessage mail;
    Compose(mail);
    // The port had a socket bound a moment ago and has none now, so the system refuses the
    // connection at once.
    const int closedPort = FreePort();
    const uint32_t start_ms = TickCount_ms();
    Delivery refused = Send("127.0.0.1", closedPort, MAIL_PLAIN, false, mail);
    EXPECT_FALSE(refused.sent);
    // The bound lies below the 5000 ms that Send sets by default, so a client that waited for its
    // limit would fail. The unsigned difference stays right if the tick counter wraps in between.
    EXPECT_LT(TickCount_ms() - start_ms, 4000u); // refused at once, not after the limit
    EXPECT_TRUE(Contains(
        refused.log, "Failed to connect server at 127.0.0.1:" + std::to_string(closedPort) + "\n"));
    EXPECT_TRUE(Contains(refused.log, "Connection error: Connection refused\n"));

    // The domain .invalid is reserved and never resolves. The lookup fails before any connect, so
    // the port has no influence.
    Delivery unknown = Send("no-such-host.invalid", 25, MAIL_PLAIN, false, mail);
    EXPECT_FALSE(unknown.sent);
    EXPECT_TRUE(Contains(unknown.log, "DNS failed to locate host no-such-host.invalid\n"));
}

TEST(SmtpClient, LargeMessageGoesOutWhole) {
    MailServer server(0);
    CMailMessage mail;
    // Far more than one packet or a small buffer holds, so the client has to go on until the rest
    // is out. The temporary string lives until Compose has returned, and the message is composed
    // by then.
    Compose(mail, std::string(300000, 'x').c_str());
    const Delivery result = Send("127.0.0.1", server.port, MAIL_PLAIN, false, mail);
    ASSERT_TRUE(result.sent) << result.log;
    ASSERT_EQ(1u, server.mails().size());
    EXPECT_EQ(Bytes(mail.message()) + "\r\n", server.mails()[0]);
}

TEST(SmtpClient, GreetsWithTheMachineNameOrItsAddress) {
    ScriptedServer server({S::Send("220 hi\r\n"), S::ReadLine(), S::Hang()});
    CMailMessage mail;
    Compose(mail);
    // The script never answers the greeting command, so the mail fails after 300 ms. The outcome
    // is ignored, as the one line the server read is what counts.
    Send("127.0.0.1", server.port(), MAIL_PLAIN, false, mail, kPassword, 300);
    const std::vector<std::string> lines = server.lines();
    ASSERT_EQ(1u, lines.size());
    const std::string name = lines[0].substr(5);
    EXPECT_EQ("HELO ", lines[0].substr(0, 5));
    const CStr domain = MachineDomainName();
    // SMTP lets a client without a domain name greet with its address in square brackets. The next
    // check requires a dot in any other name, so a bare machine name does not pass.
    EXPECT_EQ(domain.isEmpty() ? "[127.0.0.1]" : domain.c_str(), name);
    EXPECT_TRUE(name == "[127.0.0.1]" || name.find('.') != std::string::npos) << name;
}

// The verdict on the message may take longer than a command's reply.
TEST(SmtpClient, VerdictOnTheDataHasItsOwnLimit) {
    // The verdict comes 1500 ms after the data, later than the 700 ms allowed for greeting and
    // commands but within the 5000 ms for the end of the data. With the command limit applied to
    // it, the mail would count as failed although the server accepted it.
    ScriptedServer server({S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"),
                           S::ReadLine(), S::Send("250 ok\r\n"), S::ReadLine(),
                           S::Send("250 one\r\n"), S::ReadLine(), S::Send("354 go\r\n"),
                           S::ReadData(), S::Pause(1500), S::Send("250 queued\r\n"), S::Hang()});
    CMailMessage mail;
    Compose(mail);
    CSmtpClient client;
    CSmtpClient::Limits limits;
    limits.greeting_ms = limits.command_ms = 700;
    limits.dataEnd_ms = 5000;
    client.setLimits(limits);
    const Delivery result =
        Send("127.0.0.1", server.port(), MAIL_PLAIN, false, mail, kPassword, 60000, &client);
    EXPECT_TRUE(result.sent) << result.log;
}

// Stored values the client cannot use exactly as written never send the
// mail another way; the mail fails for now and is kept.
// "host:587" does not quietly go to the host's name lookup: the port has a
// setting of its own.
TEST(SmtpClient, ServerNameWithAPortIsRefusedBeforeConnecting) {
    ScriptedServer server({S::Send("220 hi\r\n"), S::ReadLine(), S::Hang()});
    // The text names a port on which a server really listens. A client that split it and connected
    // would log " connected" and fail the last check.
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    CMailMessage mail;
    Compose(mail);
    const Delivery result = Send(host.c_str(), server.port(), MAIL_PLAIN, false, mail);
    EXPECT_FALSE(result.sent);
    // The setting can be corrected and the same mail sent later, so this is not a refusal for
    // good.
    EXPECT_FALSE(result.refused);
    EXPECT_EQ("the server name holds a port; the port goes in MAIL_PORT", result.reason);
    EXPECT_TRUE(Contains(result.log, "Mail not sent: the server name holds a port; the port goes "
                                     "in MAIL_PORT\n"))
        << result.log;
    EXPECT_FALSE(Contains(result.log, " connected\n")) << result.log;
}

TEST(SmtpClient, MailSettingsOutOfRangeAreRefused) {
    // "PORT" stands for the scripted server's port, known only once it runs. 68061 is 65536 + 2525
    // and 4294967321 is 4294967296 + 25; cut to 16 or 32 bits they would turn into usable ports,
    // so the range must be checked on the full number. "1x" and "25a" begin with a valid number
    // and must be refused for what follows it.
    struct Case {
        const char* security;
        const char* port;
        const char* reason; // empty: accepted
    } cases[] = {
        {"3", "", "MAIL_SECURITY=3 is not 0 (plain), 1 (STARTTLS) or 2 (TLS)"},
        {"STARTTLS", "", "MAIL_SECURITY=STARTTLS is not 0 (plain), 1 (STARTTLS) or 2 (TLS)"},
        {"-1", "", "MAIL_SECURITY=-1 is not 0 (plain), 1 (STARTTLS) or 2 (TLS)"},
        {"1x", "", "MAIL_SECURITY=1x is not 0 (plain), 1 (STARTTLS) or 2 (TLS)"},
        {"0", "68061", "MAIL_PORT=68061 is not a port from 0 to 65535"},
        {"0", "4294967321", "MAIL_PORT=4294967321 is not a port from 0 to 65535"},
        {"0", "25a", "MAIL_PORT=25a is not a port from 0 to 65535"},
        {"", "PORT", ""},
        {"0", "PORT", ""},
    };
    for (const Case& c : cases) {
        // A new server for each case, as it accepts a single connection.
        ScriptedServer server({S::Send("220 hi\r\n"), S::ReadLine(), S::Hang()});
        CIniFile store;
        const std::string port = std::to_string(server.port());
        store.setString("SERVER_ACCOUNT", "MAIL_SECURITY", c.security);
        store.setString("SERVER_ACCOUNT", "MAIL_PORT",
                        strcmp(c.port, "PORT") == 0 ? port.c_str() : c.port);
        CSmtpClient client;
        client.setReplyTimeout_ms(300);
        client.setServer("127.0.0.1", nullptr, nullptr);
        // An empty reason means that the settings are accepted, so the expected result is true
        // exactly then.
        EXPECT_EQ(*c.reason == '\0', client.readSecurity(store)) << c.security << " " << c.port;
        CMailMessage mail;
        Compose(mail);
        LogWatch watch;
        // False in both kinds of case. Refused settings stop the mail before it connects, even
        // though this call ignores that readSecurity failed; with accepted ones the server never
        // answers HELO and the 300 ms run out. The log tells the two apart.
        EXPECT_FALSE(client.sendMail(mail, false));
        if (*c.reason) {
            EXPECT_EQ(c.reason, std::string(client.failureReason().c_str()));
            EXPECT_FALSE(client.refusedForGood());
            EXPECT_TRUE(Contains(watch.text(),
                                 std::string("Mail not sent: the setting ") + c.reason + "\n"))
                << watch.text();
            EXPECT_FALSE(Contains(watch.text(), " connected\n"));
        } else {
            EXPECT_TRUE(Contains(watch.text(), "127.0.0.1:" + port + " connected\n"));
        }
    }
}

// Stopping ends a stalled dialogue at once, whatever the phase, although
// the reply limit is long; the mail then counts as not sent, for now.
TEST(SmtpClient, StopEndsAStalledDialogueInEveryPhase) {
    TrustTestCertificate(true);
    // One recipient here, so one RCPT reply. After the 354 the server reads nothing more, which
    // leaves the client stuck while it sends the message.
    const std::vector<S::Step> envelope = {
        S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"), S::ReadLine(),
        S::Send("250 ok\r\n"), S::ReadLine(), S::Send("250 one\r\n"),   S::ReadLine(),
        S::Send("354 go\r\n"), S::Hang()};
    struct Case {
        const char* name;
        int security;
        // The scripted server speaks no TLS, so a stall after a finished handshake needs the other
        // server.
        std::vector<S::Step> steps; // empty: a TLS server that is silent after its handshake
        // The last case uses 20 << 20, that is 20971520 bytes, to outgrow the socket buffers. A
        // short body would fit into them, and the client would be waiting for the verdict, not
        // sending.
        std::string body;
    } cases[] = {
        {"greeting", MAIL_PLAIN, {S::Hang()}, "x"},
        {"TLS handshake", MAIL_TLS, {S::Hang()}, "x"},
        {"STARTTLS handshake",
         MAIL_STARTTLS,
         {S::Send("220 hi\r\n"), S::ReadLine(), S::Send("250 hello\r\n"), S::ReadLine(),
          S::Send("220 go ahead\r\n"), S::Hang()},
         "x"},
        {"TLS read", MAIL_TLS, {}, "x"},
        {"message data", MAIL_PLAIN, envelope, std::string(20 << 20, 'x')},
    };
    for (const Case& c : cases) {
        // Exactly one of the two is set for each case, and the one in use ends with the round.
        std::unique_ptr<ScriptedServer> scripted;
        std::unique_ptr<SilentTlsServer> silent;
        if (c.steps.empty())
            silent = std::make_unique<SilentTlsServer>();
        else
            scripted = std::make_unique<ScriptedServer>(c.steps);
        const int port = silent ? silent->port : scripted->port();
        CMailMessage mail;
        Compose(mail, c.body.c_str());
        // Declared before the client and the stopper, so it outlives both of them.
        std::atomic<int> stop{0};
        CSmtpClient client;
        client.setStopFlag(&stop);
        const uint32_t start_ms = TickCount_ms();
        Delivery result;
        {
            // The clock of 500 ms starts before Send, so the client is already waiting or sending
            // when the flag goes up. The inner scope joins the thread before the time is taken and
            // before stop goes away.
            const StopLater stopper(stop, 500);
            result = Send("localhost", port, c.security, false, mail, kPassword, 20000, &client);
        }
        const uint32_t took_ms = TickCount_ms() - start_ms;
        EXPECT_FALSE(result.sent) << c.name;
        EXPECT_FALSE(result.refused) << c.name;
        // The reason must name the stop and not a time-out or a closed connection, although the
        // client was waiting on the network.
        EXPECT_EQ("stopped", result.reason) << c.name << "\n" << result.log;
        // The stop comes after about 500 ms, so this leaves room for a slow machine and still lies
        // far below the limit.
        EXPECT_LT(took_ms, 5000u) << c.name; // the reply limit is 20 s
    }
}
