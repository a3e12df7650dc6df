#pragma once

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CLoginThrottle.h"
#include "CWebSessions.h"
#include "WebReply.h"

namespace httplib {
class Server;
}
class CIniFile;
class CPanelValues;
class CProgramCore;
class CSessionDirectory;

// What the web routes reach of the program; all outlive the router.
struct WebLinks {
    CIniFile* settings = nullptr;   // the users; the store locks itself
    CPanelValues* values = nullptr; // the picture and clip folders as they are now
    CSessionDirectory* directory = nullptr;
    std::string eventsPath;    // events.db
    std::string archiveFolder; // where event archives are kept
    bool secure = false;       // served over HTTPS: cookies are Secure
};

// Every request passes route(): the one place where the login is checked.
// Open to all are "/", the pages and files marked open (the login page and
// what it loads) and POST /api/login; everything else needs the session
// cookie, else /api/ answers 401 and a page sends the browser to the login
// page. Every method but GET and HEAD, the login aside, must also carry the
// session's token in X-Ombrel-Token, else 403.
class CCameraRoutes;
class CEventRoutes;

class CWebRouter {
  public:
    using Handler = std::function<void(const WebRequest&, httplib::Response&)>;
    static constexpr const char* kCookie = "ombrel_session";
    static constexpr const char* kTokenHeader = "X-Ombrel-Token";
    // Header bytes and lines a request may carry.
    static constexpr size_t kMostHeaderBytes = 16 * 1024;
    static constexpr size_t kMostHeaders = 64;

    explicit CWebRouter(WebLinks links);
    ~CWebRouter();
    static WebLinks LinksOf(CProgramCore& core, bool secure);

    // GET or POST; path is a whole-path pattern; open routes need no login.
    void add(const char* method, const char* path, Handler handler, bool open = false);
    void install(httplib::Server& server);
    // Long answers (live pictures) end, so that the workers can.
    void closeStreams();

  private:
    struct Route {
        std::string method; // GET (HEAD too) or POST
        std::string pattern;
        std::regex path;
        Handler handler;
        bool open;
    };
    bool route(const httplib::Request& req, httplib::Response& res);
    const Route* find(const httplib::Request& req, std::smatch& match) const;
    bool sessionOf(const httplib::Request& req, CWebSessions::Login& login);
    static bool tokenMatches(const httplib::Request& req, const CWebSessions::Login& login);
    static bool headersTooLarge(const httplib::Request& req);
    void refuse(const httplib::Request& req, httplib::Response& res) const;
    void serveAsset(const httplib::Request& req, httplib::Response& res);

    void login(const WebRequest& req, httplib::Response& res);
    void logout(const WebRequest& req, httplib::Response& res);
    void session(const WebRequest& req, httplib::Response& res);
    bool passwordMatches(const std::string& user, const std::string& password);
    std::string cookieHeader(const std::string& value) const;

    WebLinks m_links;                         // set at construction, then only read
    std::unique_ptr<CCameraRoutes> m_cameras; // null without a camera directory
    std::unique_ptr<CEventRoutes> m_events;   // both made at construction
    std::vector<Route> m_routes;              // made before the server starts, then only read
    CWebSessions m_sessions;                  // locks itself
    CLoginThrottle m_throttle;                // locks itself
};
