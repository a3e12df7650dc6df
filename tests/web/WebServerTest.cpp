/*
 * Tests the web server end to end: real requests over loopback go through the router to the
 * program core, the camera session and the event record. Most tests use WebServerTest, which
 * already serves plain HTTP when the body starts; the last two take WebFixture itself because they
 * choose the configuration. A camera command is answered with 202 before it is carried out, so a
 * test calls ownerTurn before it looks at the camera's state. Likewise, events are flushed to the
 * record before they are asked for. gtest builds a new fixture for each test, so sessions and held
 * back addresses do not carry over.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "TestLog.h"
#include "WaitUntil.h"
#include "WebFixture.h"
#include "base/DateTime.h"
#include "display/JpegCoding.h"
#include "settings/SettingsSchema.h"
#include "web/CWebService.h"

namespace {

using json = nlohmann::json;

// A body that is not JSON gives a discarded value instead of an exception; contains() is then
// false, so the check fails with its own message.
json Json(const WebClient::Reply& reply) {
    return json::parse(reply.body, nullptr, false);
}

// A raw connection to the server that sends what a test tells it to.
class RawClient {
  public:
    // Does not throw when the connection fails; a test asks connected() first. Port and address go
    // in as network byte order, hence htons and htonl.
    explicit RawClient(int port) : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(m_fd); }
    bool connected() const { return m_connected; }
    bool send(const std::string& text) {
        // The leading :: picks the system call over this method. MSG_NOSIGNAL turns a connection
        // closed by the server into a failed send, where SIGPIPE would end the whole test program.
        // Sending just a part of the text counts as failure.
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

  private:
    int m_fd;
    bool m_connected = false;
};

} // namespace

// Starts the server on top of the fixture. WebFixture::SetUp has to come first, since serve uses
// the port and the router made there.
class WebServerTest : public WebFixture {
  protected:
    void SetUp() override {
        WebFixture::SetUp();
        CStr error;
        ASSERT_TRUE(serve(WebConfig{}, error)) << error.c_str();
    }
};

// Without a session every address but the login and the pages open to all
// is refused in the same way: 401 for the JSON interface, the login page for
// a page; nothing is carried out.
TEST_F(WebServerTest, EveryRouteWithoutASessionIsRefused) {
    // The event and its files really exist, so a 401 below comes from the absent session and not
    // from a missing file.
    const int64_t id = recordEvent("Test camera   NO.1", 24, 1, true);
    flushRecord();
    const std::string event = "/api/events/" + std::to_string(id);
    // An unknown address under /api/ is expected to answer 401 like a real one, and an unknown
    // page redirects like a real one, so a stranger cannot tell which exist. login.js is open
    // along with the login page, while app.js is not.
    const struct {
        const char* method;
        std::string path;
        long status;
        const char* location;
    } rows[] = {
        {"GET", "/api/cameras", 401, ""},
        {"GET", "/api/cameras/0/picture.jpg", 401, ""},
        {"GET", "/api/cameras/0/stream.mjpg?fps=5", 401, ""},
        {"POST", "/api/cameras/0/detect", 401, ""},
        {"POST", "/api/cameras/0/record", 401, ""},
        {"POST", "/api/cameras/0/snapshot", 401, ""},
        {"GET", "/api/events", 401, ""},
        {"GET", "/api/events?camera=x&day=2026-12-24&limit=5", 401, ""},
        {"GET", event + "/pictures/0.jpg", 401, ""},
        {"GET", event + "/thumb.jpg", 401, ""},
        {"GET", event + "/clip", 401, ""},
        {"GET", "/api/session", 401, ""},
        {"POST", "/api/logout", 401, ""},
        {"GET", "/api/no-such-thing", 401, ""},
        {"GET", "/events.html", 302, "/login.html"},
        {"GET", "/no/such/page", 302, "/login.html"},
        {"GET", "/", 302, "/login.html"},
        {"GET", "/login.html", 200, ""},
        {"GET", "/login.js", 200, ""},
        {"GET", "/app.js", 302, "/login.html"},
        {"GET", event + "/clip.mp4", 401, ""},
    };
    WebClient client(base());
    for (const auto& row : rows) {
        // The POST body is one the detection switch accepts from a logged in client, so the
        // missing session is what gets it refused.
        const WebClient::Reply reply = std::string(row.method) == "GET"
                                           ? client.get(row.path)
                                           : client.post(row.path, "{\"on\": true}");
        EXPECT_EQ(reply.status, row.status) << row.method << " " << row.path;
        EXPECT_EQ(reply.header("location"), row.location) << row.path;
        if (row.status == 401) {
            EXPECT_TRUE(Json(reply).contains("error")) << row.path << ": " << reply.body;
        }
    }
    // Runs whatever might have been queued. Without this turn the flags would be false even if a
    // command had slipped through.
    ownerTurn();
    EXPECT_FALSE(m_core.directory().cameras().at(0).detecting);
    EXPECT_FALSE(m_core.directory().cameras().at(0).recording);
}

// A session comes with a cookie only the server reads, and a token the page
// keeps; logging out ends both.
TEST_F(WebServerTest, LoginGivesACookieAndATokenAndLogoutEndsThem) {
    WebClient client(base());
    // Also leaves the refusal in the log that is looked for at the end.
    EXPECT_EQ(
        client.post("/api/login", json{{"user", kUser}, {"password", "wrong one"}}.dump()).status,
        401);
    const WebClient::Reply login =
        client.post("/api/login", json{{"user", kUser}, {"password", kPassword}}.dump());
    ASSERT_EQ(login.status, 200);
    const std::string cookie = login.header("set-cookie");
    // Position 0 means that the cookie's name opens the header.
    EXPECT_EQ(cookie.find("ombrel_session="), 0u) << cookie;
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; Path=/"), std::string::npos) << cookie;
    // A browser would not send a Secure cookie back over plain HTTP; the HTTPS test expects the
    // opposite.
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP: " << cookie;
    const std::string token = Json(login).value("token", "");
    EXPECT_GE(token.size(), 43u);
    const WebClient::Reply session = client.get("/api/session");
    ASSERT_EQ(session.status, 200);
    // The whole object is compared, so a further field in the answer would fail here too.
    EXPECT_EQ(Json(session), (json{{"user", kUser}, {"token", token}}));
    EXPECT_EQ(client.get("/events.html").status, 404); // no such page, but no redirect
    EXPECT_EQ(client.post("/api/logout", "", {"X-Ombrel-Token: " + token}).status, 200);
    // The client still holds its cookie handling from before; the 401 shows that the session
    // itself has ended on the server.
    EXPECT_EQ(client.get("/api/session").status, 401);
    EXPECT_EQ(client.get("/api/cameras").status, 401);
    const std::string log = LogText();
    EXPECT_NE(log.find("Web login of alice from 127.0.0.1"), std::string::npos);
    EXPECT_NE(log.find("Web login refused for alice from 127.0.0.1"), std::string::npos);
    // Neither the right password nor the mistyped one may appear in the log, as a mistyped one is
    // often close to the real one.
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find("wrong one"), std::string::npos);
}

// State changes only by a POST that carries the session's own token: none,
// a wrong one and another session's are refused and change nothing.
TEST_F(WebServerTest, PostWithoutTheSessionsTokenIsForbidden) {
    // Each client has its own handle and so its own cookies, which gives two sessions of the same
    // user.
    WebClient client(base()), other(base());
    ASSERT_TRUE(client.login(kUser, kPassword));
    ASSERT_TRUE(other.login(kUser, kPassword));
    // The altered tokens lack the first character or have one too many, so a comparison of just a
    // part would be noticed. The last is a valid token, but of the other session.
    const std::vector<std::string> rows[] = {
        {},
        {"X-Ombrel-Token: "},
        {"X-Ombrel-Token: " + client.token().substr(1)},
        {"X-Ombrel-Token: " + client.token() + "x"},
        {"X-Ombrel-Token: " + other.token()},
    };
    for (const auto& headers : rows) {
        EXPECT_EQ(client.post("/api/cameras/0/detect", "{\"on\": true}", headers).status, 403)
            << (headers.empty() ? "no token" : headers[0]);
        // Logging out needs the token as well; the session asked for after the loop must still be
        // alive.
        EXPECT_EQ(client.post("/api/logout", "", headers).status, 403);
    }
    ownerTurn();
    EXPECT_FALSE(m_core.directory().cameras().at(0).detecting);
    EXPECT_EQ(client.get("/api/session").status, 200);
    // The same request with the right token is accepted, which shows that the token alone made the
    // difference above.
    EXPECT_EQ(client.postWithToken("/api/cameras/0/detect", "{\"on\": true}").status, 202);
    ownerTurn();
    EXPECT_TRUE(m_core.directory().cameras().at(0).detecting);
}

// After five wrong passwords from one address it must wait, and is told how
// long at once; another address may still log in.
TEST_F(WebServerTest, WrongPasswordsFromOneAddressAreHeldBack) {
    WebClient client(base()), neighbour(base());
    neighbour.setSource("127.0.0.2");
    const std::string wrong = json{{"user", kUser}, {"password", "not it"}}.dump();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(client.post("/api/login", wrong).status, 401) << "try " << i + 1;
    // The fifth failure starts a wait of 1 s. This try and the login below have to arrive within
    // that second, so nothing slow may be put between them.
    const WebClient::Reply sixth = client.post("/api/login", wrong);
    EXPECT_EQ(sixth.status, 429);
    EXPECT_GE(std::atoi(sixth.header("retry-after").c_str()), 1) << sixth.header("retry-after");
    // The wait is checked ahead of the password, otherwise guessing could go on and a right guess
    // would show.
    EXPECT_FALSE(client.login(kUser, kPassword)) << "held back even with the right password";
    EXPECT_TRUE(neighbour.login(kUser, kPassword));
}

// Files are named by event and number alone: no path of the request
// reaches the disk, and a link in the clip folder pointing out is not
// followed.
TEST_F(WebServerTest, PathTricksReachNothingOutsideTheFolders) {
    const int64_t id = recordEvent("Test camera   NO.1", 24, 2, true);
    // This event's record itself points outside: its clip is a link inside the clip folder that
    // leads to /etc/passwd, and its picture is that path directly. The request for them is well
    // formed, so the refusal must come from where the file lies.
    const int64_t linked = CEventRecord::NewEventId();
    CEventRecord::EventStarted(linked, "Test camera   NO.1", MakeLocalTime(2026, 12, 24, 11, 0, 0));
    ASSERT_EQ(symlink("/etc/passwd", (m_aviFolder + "/out.avi").c_str()), 0);
    CEventRecord::FileMade(linked, CEventRecord::FileKind::Clip,
                           (m_aviFolder + "/out.avi").c_str());
    CEventRecord::FileMade(linked, CEventRecord::FileKind::Picture, "/etc/passwd");
    flushRecord();
    WebClient client(base());
    ASSERT_TRUE(client.login(kUser, kPassword));
    const std::string event = "/api/events/" + std::to_string(id);
    // A proper request works, so the refusals below are not due to a server that finds nothing at
    // all.
    EXPECT_EQ(client.get(event + "/pictures/1.jpg").status, 200);
    // The client sends these as written, dots and percent signs included. The event has pictures 0
    // and 1, so 2 is the first beyond the end. Signs, hexadecimal, trailing letters and a number
    // of 23 digits, too large for 64 bits, must not pass as numbers.
    const std::string rows[] = {
        event + "/pictures/../../../../etc/passwd",
        event + "/pictures/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        event + "/pictures/..%2f..%2f..%2fetc%2fpasswd",
        event + "%2fpictures%2f0.jpg",
        event + "/pictures/2.jpg",
        event + "/pictures/-1.jpg",
        event + "/pictures/0x0.jpg",
        "/api/events/abc/clip",
        "/api/events/" + std::to_string(id) + "abc/clip",
        "/api/events/99999999999999999999999/clip",
        "/api/events/" + std::to_string(linked) + "/clip",
        "/api/events/" + std::to_string(linked) + "/pictures/0.jpg",
        "/..%2f..%2f..%2fetc%2fpasswd",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/../../etc/passwd",
        "/api/../../etc/passwd",
    };
    for (const std::string& path : rows) {
        const WebClient::Reply reply = client.get(path);
        EXPECT_TRUE(reply.status == 404 || reply.status == 400) << path << ": " << reply.status;
        // Entries of /etc/passwd look like "root:", so this notices its content even in an error
        // page.
        EXPECT_EQ(reply.body.find("root:"), std::string::npos) << path;
    }
    // Shows that the linked event was refused for its place on the disk and not just because a
    // file was not found.
    EXPECT_NE(LogText().find("lies outside the picture, clip and archive folders"),
              std::string::npos);
}

// An event's pictures, its small picture and its clip come by number.
TEST_F(WebServerTest, EventFilesComeByNumber) {
    const int64_t id = recordEvent("Test camera   NO.1", 24, 2, true);
    flushRecord();
    WebClient client(base());
    ASSERT_TRUE(client.login(kUser, kPassword));
    const std::string event = "/api/events/" + std::to_string(id);
    const WebClient::Reply first = client.get(event + "/pictures/0.jpg");
    const WebClient::Reply second = client.get(event + "/pictures/1.jpg");
    EXPECT_EQ(first.header("content-type"), "image/jpeg");
    // Compared byte for byte with what recordEvent wrote. The two pictures have different shades,
    // so a mix-up of the numbers would show.
    EXPECT_EQ(first.body, ReadFileBytes(m_picFolder + "/" + std::to_string(id) + "-0.jpg"));
    EXPECT_EQ(second.body, ReadFileBytes(m_picFolder + "/" + std::to_string(id) + "-1.jpg"));
    const WebClient::Reply thumb = client.get(event + "/thumb.jpg");
    ASSERT_EQ(thumb.status, 200);
    std::vector<uint8_t> jpeg(thumb.body.begin(), thumb.body.end()), again;
    EXPECT_LT(thumb.body.size(), first.body.size());
    // Reading the small picture again checks that it is a real JPEG; the result in again is not
    // needed.
    EXPECT_TRUE(ShrinkJpeg(jpeg, 1000, 80, again));
    const WebClient::Reply clip = client.get(event + "/clip");
    EXPECT_EQ(clip.status, 200);
    // The download passes the bytes on as they are, so a clip of plain text will do.
    EXPECT_EQ(clip.body, "RIFF clip of " + std::to_string(id));
    EXPECT_EQ(clip.header("content-disposition"),
              "attachment; filename=\"event-" + std::to_string(id) + ".avi\"");
}

// Newest first, a page at a time, each page saying where the next begins;
// filtered by camera and day; files by number only.
TEST_F(WebServerTest, EventsComeNewestFirstAPageAtATime) {
    // The five events are, in order: Door on day 20, Yard on 21, Door on 22, Yard on 20, Door on
    // 21, with 0, 1, 2, 0 and 1 pictures; the last one alone has a clip.
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(recordEvent(i % 2 ? "Yard" : "Door", 20 + i % 3, i % 3, i == 4));
    flushRecord();
    WebClient client(base());
    ASSERT_TRUE(client.login(kUser, kPassword));
    std::vector<int64_t> seen;
    std::string next = "/api/events?limit=2";
    // Five events at two a page make pages of 2, 2 and 1. The value in next goes back as before,
    // and is null on the last page.
    for (int page = 0; page < 3; ++page) {
        const json body = Json(client.get(next));
        ASSERT_TRUE(body.contains("events")) << next;
        EXPECT_EQ(body["events"].size(), page < 2 ? 2u : 1u);
        for (const json& event : body["events"])
            seen.push_back(event["id"].get<int64_t>());
        if (page == 2) {
            EXPECT_TRUE(body["next"].is_null());
            break;
        }
        next = "/api/events?limit=2&before=" + std::to_string(body["next"].get<int64_t>());
    }
    // Newest means recorded last, not the latest date: the event of day 22 comes third. An event
    // skipped or repeated between two pages would also fail here.
    EXPECT_EQ(seen, (std::vector<int64_t>{ids[4], ids[3], ids[2], ids[1], ids[0]}));
    const json yard = Json(client.get("/api/events?camera=Yard"));
    ASSERT_EQ(yard["events"].size(), 2u);
    // Yard has events 1 and 3, and the filter keeps the order, so 3 comes first.
    EXPECT_EQ(yard["events"][0]["id"], ids[3]);
    const json day = Json(client.get("/api/events?day=2026-12-21"));
    ASSERT_EQ(day["events"].size(), 2u); // events 1 and 4
    const json last = day["events"][0];
    EXPECT_EQ(last["id"], ids[4]);
    EXPECT_EQ(last["pictures"], 1);
    EXPECT_EQ(last["clip"], true);
    // Each kind counts from 0 by itself, so the picture and the clip both have n 0.
    EXPECT_EQ(last["files"], (json::array({{{"kind", "picture"}, {"n", 0}, {"deleted", false}},
                                           {{"kind", "clip"}, {"n", 0}, {"deleted", false}}})));
    EXPECT_EQ(last.dump().find(m_folder.path()), std::string::npos) << "no path is shown";
    // A bad value is answered with 400 and not replaced by a default: 0 and 201 are refused as
    // limits, not moved into the range.
    for (const char* bad : {"?day=24-12-2026", "?day=2026-12-24'--", "?before=x", "?limit=0",
                            "?limit=201", "?limit=-1"})
        EXPECT_EQ(client.get(std::string("/api/events") + bad).status, 400) << bad;
}

// The camera list and the detection switch through the camera's own session.
TEST_F(WebServerTest, CamerasAreListedAndDetectionSwitches) {
    WebClient client(base());
    ASSERT_TRUE(client.login(kUser, kPassword));
    json cameras = Json(client.get("/api/cameras"))["cameras"];
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0]["index"], 0);
    EXPECT_EQ(cameras[0]["name"], "Test camera   NO.1");
    EXPECT_EQ(cameras[0]["detecting"], false);
    for (const char* key : {"connected", "recording", "motion", "fps"})
        EXPECT_TRUE(cameras[0].contains(key)) << key;
    EXPECT_EQ(client.postWithToken("/api/cameras/0/detect", "{\"on\": true}").status, 202);
    // The 202 above just says that the command was taken; the list shows the change after this
    // turn.
    ownerTurn();
    EXPECT_EQ(Json(client.get("/api/cameras"))["cameras"][0]["detecting"], true);
    EXPECT_EQ(client.postWithToken("/api/cameras/0/detect", "{\"on\": false}").status, 202);
    ownerTurn();
    EXPECT_EQ(Json(client.get("/api/cameras"))["cameras"][0]["detecting"], false);
    // There is one camera, index 0, so 7 is unknown. Below, the number 1 does not pass for true,
    // and a body that is not JSON is refused too.
    EXPECT_EQ(client.postWithToken("/api/cameras/7/detect", "{\"on\": true}").status, 404);
    EXPECT_EQ(client.postWithToken("/api/cameras/0/detect", "{\"on\": 1}").status, 400);
    EXPECT_EQ(client.postWithToken("/api/cameras/0/detect", "on").status, 400);
}

// Live pictures change with the camera's; the latest picture is a JPEG of
// the camera's size.
TEST_F(WebServerTest, LivePicturesMove) {
    WebClient client(base());
    ASSERT_TRUE(client.login(kUser, kPassword));
    const WebClient::Reply picture = client.get("/api/cameras/0/picture.jpg");
    ASSERT_EQ(picture.status, 200);
    // FF D8 are the two bytes every JPEG file starts with.
    EXPECT_EQ(picture.body.compare(0, 2, "\xFF\xD8"), 0);
    // Returns after three pictures; the 15 s are the limit for a stream that stalls, and the size
    // check then fails.
    const std::vector<std::string> pictures =
        client.streamPictures("/api/cameras/0/stream.mjpg?fps=10", 3, 15000);
    ASSERT_EQ(pictures.size(), 3u);
    // Two pictures in a row may be the same, so one differing pair is enough.
    EXPECT_TRUE(pictures[0] != pictures[1] || pictures[1] != pictures[2]);
    for (const std::string& one : pictures)
        EXPECT_EQ(one.compare(0, 2, "\xFF\xD8"), 0);
    EXPECT_EQ(client.get("/api/cameras/3/stream.mjpg").status, 404);
}

// A header beyond the limit is refused, and a client that sends its
// request slowly holds only its own worker: another is answered meanwhile.
TEST_F(WebServerTest, LongHeadersAndSlowClientsLeaveTheServerToOthers) {
    WebClient client(base());
    // A single line of 20,000 characters; any error status will do here.
    const WebClient::Reply longLine = client.get("/", {"X-Long: " + std::string(20000, 'a')});
    EXPECT_GE(longLine.status, 400);
    // Here each header is short, but the hundred together come to about 21,000 characters.
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i)
        many.push_back("X-Many-" + std::to_string(i) + ": " + std::string(200, 'b'));
    EXPECT_EQ(client.get("/", many).status, 431);
    // The pointers keep the connections open to the end of the test. RawClient closes its socket
    // when destroyed, so it must not be copied into the vector.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < CWebServer::kWorkers / 2; ++i) {
        slow.emplace_back(new RawClient(m_port));
        ASSERT_TRUE(slow.back()->connected());
        // No blank line follows, so the request never becomes complete and its worker keeps
        // waiting. Half the workers are held this way and the others stay free.
        ASSERT_TRUE(slow.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    WebClient other(base()); // a connection of its own, not the one kept alive above
    EXPECT_EQ(other.get("/login.html").status, 200);
    EXPECT_EQ(
        other.post("/api/login", json{{"user", kUser}, {"password", kPassword}}.dump()).status,
        200);
}

// HTTPS with a certificate and key; the cookie is then Secure. A key that
// cannot be read keeps the server from starting at all.
TEST_F(WebFixture, HttpsServesWithSecureCookiesAndABadKeyServesNothing) {
    const std::string cert = m_folder.file("cert.pem"), key = m_folder.file("key.pem");
    int status = 0;
    RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
               " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                   key + "' -out '" + cert + "' 2>/dev/null",
               &status);
    ASSERT_EQ(status, 0);
    WebConfig config;
    config.cert = cert;
    // The certificate is good and this file was never made, so the key alone is the reason for the
    // failure.
    config.key = m_folder.file("missing.pem");
    CStr error;
    EXPECT_FALSE(serve(config, error));
    EXPECT_NE(std::string(error.c_str()).find("missing.pem cannot be read"), std::string::npos)
        << error.c_str();
    WebClient plain(base());
    // Status 0 is no answer at all: the failed start must not fall back to plain HTTP.
    EXPECT_EQ(plain.get("/").status, 0) << "nothing listens";
    config.key = key;
    ASSERT_TRUE(serve(config, error)) << error.c_str();
    // A self-signed certificate is its own issuer, so the client gets it as the CA file.
    WebClient client("https://127.0.0.1:" + std::to_string(m_port), cert);
    const WebClient::Reply login =
        client.post("/api/login", json{{"user", kUser}, {"password", kPassword}}.dump());
    ASSERT_EQ(login.status, 200);
    EXPECT_NE(login.header("set-cookie").find("; Secure"), std::string::npos);
    EXPECT_EQ(WebClient(base()).get("/").status, 0) << "no plain HTTP beside HTTPS";
}

// The service reads [WEB]: off at PORT 0; a certificate without its key is
// said in the log and serves nothing.
TEST_F(WebFixture, ServiceSaysWhyItDoesNotServe) {
    // The service runs a server of its own. The fixture's is never started here, which leaves
    // m_port free for it.
    CWebService service;
    // Being switched off is no failure, so start returns true although nothing listens.
    EXPECT_TRUE(service.start(m_core));
    EXPECT_EQ(WebClient(base()).get("/").status, 0);
    WriteInt(m_core.settings(), Schema::WEB_PORT, m_port);
    WriteText(m_core.settings(), Schema::WEB_BIND, "127.0.0.1");
    WriteText(m_core.settings(), Schema::WEB_CERT, m_folder.file("cert.pem").c_str());
    // Returns false because CERT is set without KEY; the log below has to give that as the reason.
    EXPECT_FALSE(service.start(m_core));
    EXPECT_EQ(WebClient(base()).get("/").status, 0);
    EXPECT_NE(LogText().find("Web page not served: the web server needs both CERT and KEY"),
              std::string::npos);
    WriteText(m_core.settings(), Schema::WEB_CERT, "");
    // The same service starts after its earlier refusal, now over plain HTTP on the port set
    // above.
    EXPECT_TRUE(service.start(m_core));
    EXPECT_EQ(WebClient(base()).get("/login.html").status, 200);
    service.stop();
}
