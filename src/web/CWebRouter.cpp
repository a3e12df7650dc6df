/*
 * Decides whether an HTTP request may proceed, and answers logins, logouts, session queries and
 * page files. The constructor fills the route table and install() ties it to the server. A request
 * first meets route(), which refuses it, serves a file, or lets the library go on to the route's
 * handler; that handler looks the session up once more before it runs the route. The session store
 * and the login throttle are shared by the requests of different connections.
 */
#include "CWebRouter.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include "CCameraRoutes.h"
#include "CEventRoutes.h"
#include "WebAssets.h"
#include "base/Log.h"
#include "events/CEventRecord.h"
#include "net/COutbox.h"
#include "session/CProgramCore.h"
#include "settings/WebUsers.h"

namespace {

bool IsApi(const std::string& path) {
    return path.compare(0, 5, "/api/") == 0 || path == "/api";
}

bool ReadsOnly(const std::string& method) {
    return method == "GET" || method == "HEAD";
}

// The value of one cookie of the Cookie header; empty when it is not there.
std::string CookieValue(const httplib::Request& req, const char* name) {
    const std::string header = req.get_header_value("Cookie");
    const std::string wanted = std::string(name) + "=";
    size_t at = 0;
    while (at < header.size()) {
        // Takes one "name=value" piece per turn. In "a=1; ombrel_session=xyz" the first piece ends
        // at 3 and does not match; the second begins at 5 after the blank and ends at 23, so the
        // value is the 3 characters from 20. Comparing with the '=' included keeps a longer name
        // with the same beginning from matching.
        const size_t end = std::min(header.find(';', at), header.size());
        size_t begin = header.find_first_not_of(' ', at);
        if (begin < end && header.compare(begin, wanted.size(), wanted) == 0)
            return header.substr(begin + wanted.size(), end - begin - wanted.size());
        at = end + 1;
    }
    return std::string();
}

// A name for the log: only a name that could be a user is written as it came.
std::string LoggedName(const std::string& user) {
    return ValidWebUserName(user.c_str()) ? user : std::string("(not a user name)");
}

} // namespace

CWebRouter::CWebRouter(WebLinks links) : m_links(std::move(links)) {
    add(
        "POST", "/api/login", [this](const WebRequest& r, httplib::Response& s) { login(r, s); },
        true);
    add("POST", "/api/logout", [this](const WebRequest& r, httplib::Response& s) { logout(r, s); });
    add("GET", "/api/session",
        [this](const WebRequest& r, httplib::Response& s) { session(r, s); });
    if (m_links.directory) {
        m_cameras = std::make_unique<CCameraRoutes>(*m_links.directory);
        m_cameras->addTo(*this);
    }
    m_events =
        std::make_unique<CEventRoutes>(m_links.eventsPath, m_links.values, m_links.archiveFolder);
    m_events->addTo(*this);
}

// Defined here because the route classes behind the unique_ptr members are only declared in the
// header, and deleting them needs their full types.
CWebRouter::~CWebRouter() = default;

WebLinks CWebRouter::LinksOf(CProgramCore& core, bool secure) {
    WebLinks links;
    links.settings = &core.settings();
    links.values = &core.panelValues();
    links.directory = &core.directory();
    links.eventsPath = CEventRecord::DefaultPath();
    links.archiveFolder = COutbox::DefaultFolder().c_str();
    links.secure = secure;
    return links;
}

// The pattern is kept as text for the library and compiled once for find(), so both judge a path
// by the same pattern.
void CWebRouter::add(const char* method, const char* path, Handler handler, bool open) {
    m_routes.push_back(Route{method, path, std::regex(path), std::move(handler), open});
}

// The check runs before the library reads a body; a route's own handler
// runs after it, with the login the check found.
void CWebRouter::install(httplib::Server& server) {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return route(req, res) ? httplib::Server::HandlerResponse::Handled
                               : httplib::Server::HandlerResponse::Unhandled;
    });
    // The handlers keep a reference into m_routes. An add() after this could move the elements and
    // leave those references dangling.
    for (const Route& route : m_routes) {
        auto handler = [this, &route](const httplib::Request& req, httplib::Response& res) {
            CWebSessions::Login login;
            // The session can end between route() and this point, by a logout or by being dropped,
            // so a route that is not open is refused here again. An open route may run with a null
            // login.
            const bool in = sessionOf(req, login);
            if (!in && !route.open)
                refuse(req, res);
            else
                route.handler(WebRequest{req, in ? &login : nullptr, req.matches}, res);
        };
        // The library sends HEAD requests to the GET handlers as well, which is why find() lets
        // HEAD match a GET route.
        if (route.method == "GET")
            server.Get(route.pattern, handler);
        else
            server.Post(route.pattern, handler);
    }
}

void CWebRouter::closeStreams() {
    if (m_cameras)
        m_cameras->close();
}

// True means the answer is complete and the library stops; false lets it read the body and call
// the route's handler. The cheap checks of size and spelling come before any lookup.
bool CWebRouter::route(const httplib::Request& req, httplib::Response& res) {
    if (headersTooLarge(req)) {
        ErrorReply(res, 431, "the request's headers are too large");
        return true;
    }
    // Looks at the part before '?' only: "/api/%6Cogin" is refused, while "/api/x?name=a%20b"
    // passes. An address thus has one spelling for the checks below.
    if (req.target.substr(0, req.target.find('?')).find('%') != std::string::npos) {
        ErrorReply(res, 400, "no address here holds an encoded character");
        return true;
    }
    std::smatch match;
    const Route* found = find(req, match);
    // Files are looked up for GET and HEAD only, and a route wins over a file of the same path.
    const WebAsset* asset = found || !ReadsOnly(req.method) ? nullptr : FindWebAsset(req.path);
    CWebSessions::Login login;
    const bool in = sessionOf(req, login);
    const bool open = (found && found->open) || (asset && asset->open);
    // Comes before the 404 below, so an unknown address and a closed one get the same answer
    // without a login.
    if (!in && !open) {
        refuse(req, res);
        return true;
    }
    // The login is filled whenever the token is compared: without a session, a request of another
    // method gets this far only on an open route, which is exempt.
    if (!ReadsOnly(req.method) && !(found && found->open) && !tokenMatches(req, login)) {
        ErrorReply(res, 403, "the request lacks the session's token");
        return true;
    }
    if (found)
        return false;
    if (asset)
        serveAsset(req, res);
    else if (IsApi(req.path))
        ErrorReply(res, 404, "no such address");
    else
        res.status = 404;
    return true;
}

// The first match in the order of add() wins, so an earlier pattern hides a later one that fits
// the same path. The match holds iterators into req.path and is valid only as long as the request.
const CWebRouter::Route* CWebRouter::find(const httplib::Request& req, std::smatch& match) const {
    for (const Route& route : m_routes)
        if ((route.method == req.method || (route.method == "GET" && req.method == "HEAD")) &&
            std::regex_match(req.path, match, route.path))
            return &route;
    return nullptr;
}

bool CWebRouter::sessionOf(const httplib::Request& req, CWebSessions::Login& login) {
    const std::string cookie = CookieValue(req, kCookie);
    return !cookie.empty() && m_sessions.find(cookie, login);
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, but it reads the given
// length from both sides, so the lengths must be equal first. An empty session token matches
// nothing.
bool CWebRouter::tokenMatches(const httplib::Request& req, const CWebSessions::Login& login) {
    const std::string token = req.get_header_value(kTokenHeader);
    return !login.token.empty() && token.size() == login.token.size() &&
           CRYPTO_memcmp(token.data(), login.token.data(), token.size()) == 0;
}

// Both limits are inclusive: 64 headers pass and 65 do not. The bytes are those of the path and of
// the header names and values, without separators.
bool CWebRouter::headersTooLarge(const httplib::Request& req) {
    if (req.headers.size() > kMostHeaders)
        return true;
    size_t bytes = req.path.size();
    for (const auto& header : req.headers)
        bytes += header.first.size() + header.second.size();
    return bytes > kMostHeaderBytes;
}

// A script gets a status it can act on, a browser a page to go to. The login page must itself be
// open, or this redirect would lead back to itself.
void CWebRouter::refuse(const httplib::Request& req, httplib::Response& res) const {
    if (IsApi(req.path)) {
        ErrorReply(res, 401, "log in first");
        return;
    }
    res.set_redirect(kWebLoginPage);
}

// Call it only for a path that FindWebAsset knows, as route() has made sure; the result is used
// without a check. With "no-cache" a browser may store the file but must ask again before using
// it.
void CWebRouter::serveAsset(const httplib::Request& req, httplib::Response& res) {
    const WebAsset* asset = FindWebAsset(req.path);
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    // The pages load only what the program serves, and no script of their own text.
    res.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->contentType);
}

// The throttle is asked first, so a blocked address costs neither parsing nor a password hash. A
// malformed body is answered without counting as a failed login.
void CWebRouter::login(const WebRequest& req, httplib::Response& res) {
    const std::string& address = req.http.remote_addr;
    const int wait = m_throttle.wait_s(address);
    if (wait > 0) {
        res.set_header("Retry-After", std::to_string(wait));
        ErrorReply(res, 429, "too many failed logins; try again later");
        return;
    }
    nlohmann::json body;
    if (!JsonBody(req.http, res, body))
        return;
    const auto user = body.find("user");
    const auto password = body.find("password");
    // A body that is JSON but not an object also ends here, since find() then returns end().
    if (user == body.end() || password == body.end() || !user->is_string() ||
        !password->is_string()) {
        ErrorReply(res, 400, "a login needs \"user\" and \"password\" texts");
        return;
    }
    const std::string name = user->get<std::string>();
    if (!passwordMatches(name, password->get<std::string>())) {
        m_throttle.failed(address);
        WriteLog(("Web login refused for " + LoggedName(name) + " from " + address).c_str());
        ErrorReply(res, 401, "wrong user or password");
        return;
    }
    std::string cookie;
    CWebSessions::Login login;
    // The failures of the address are cleared only after this, once the session really exists.
    if (!m_sessions.open(name, cookie, login)) {
        ErrorReply(res, 500, "no session could be made");
        return;
    }
    m_throttle.succeeded(address);
    WriteLog(("Web login of " + name + " from " + address).c_str());
    res.set_header("Set-Cookie", cookieHeader(cookie));
    JsonReply(res, 200, nlohmann::json{{"user", name}, {"token", login.token}});
}

// An unknown user costs as much as a wrong password, so that the time of
// the answer does not tell which names exist.
bool CWebRouter::passwordMatches(const std::string& user, const std::string& password) {
    // Must have the form of a stored hash and the current iteration count, or checking it would
    // take a different time than a real one.
    static const std::string kNobody = "pbkdf2-sha256$" + std::to_string(kWebPasswordIterations) +
                                       "$" + std::string(22, 'A') + "==$" + std::string(43, 'A') +
                                       "=";
    CStr stored;
    const bool known = ReadWebUserHash(*m_links.settings, user.c_str(), stored);
    const bool matches =
        VerifyWebPassword(password.c_str(), known ? stored.c_str() : kNobody.c_str());
    // Without the test of known, a password that fitted the filler hash would log in a user who
    // does not exist.
    return known && matches;
}

// The login is not null here or in session(), because neither route is open. Max-Age=0 makes the
// browser drop its cookie, while close() ends the session even if the cookie is sent again.
void CWebRouter::logout(const WebRequest& req, httplib::Response& res) {
    m_sessions.close(CookieValue(req.http, kCookie));
    WriteLog(("Web logout of " + req.login->user).c_str());
    res.set_header("Set-Cookie", cookieHeader("") + "; Max-Age=0");
    JsonReply(res, 200, nlohmann::json::object());
}

// Gives a reloaded page its token back; the cookie itself is HttpOnly and out of reach of scripts.
void CWebRouter::session(const WebRequest& req, httplib::Response& res) {
    JsonReply(res, 200, nlohmann::json{{"user", req.login->user}, {"token", req.login->token}});
}

// Secure is added under HTTPS only, as a browser would not send such a cookie back over plain HTTP
// and no login would last.
std::string CWebRouter::cookieHeader(const std::string& value) const {
    return std::string(kCookie) + "=" + value + "; HttpOnly; SameSite=Strict; Path=/" +
           (m_links.secure ? "; Secure" : "");
}
