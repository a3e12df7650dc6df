/*
 * Starts and stops the web page as a service of the program. start() reads the settings, builds
 * the router from the program's parts, and lets the server install the router's routes. The
 * handlers point into the router, so it is made before the server and destroyed after it.
 */
#include "CWebService.h"

#include "CWebRouter.h"
#include "CWebServer.h"
#include "base/Log.h"
#include "base/OperatorNotice.h"
#include "session/CProgramCore.h"
#include "settings/SettingsSchema.h"

namespace {

// For refusals the operator should see; the success line in start() goes to the log alone.
void Tell(const CStr& line) {
    WriteLog(line.c_str());
    PostOperatorNotice(line.c_str());
}

} // namespace

CWebService::CWebService() = default;

CWebService::~CWebService() {
    stop();
}

bool CWebService::ReadConfig(CIniFile& store, WebConfig& config, CStr& refusal) {
    if (!ReadPort(store, Schema::WEB_PORT, config.port, refusal))
        return false;
    config.bind = ReadText(store, Schema::WEB_BIND).c_str();
    config.cert = ReadText(store, Schema::WEB_CERT).c_str();
    config.key = ReadText(store, Schema::WEB_KEY).c_str();
    return true;
}

// Called again (the panel changed [WEB]) it serves anew with what is stored.
bool CWebService::start(CProgramCore& core) {
    stop();
    WebConfig config;
    CStr reason;
    if (!ReadConfig(core.settings(), config, reason)) {
        Tell(CStr("Web page not served: ") + reason.c_str());
        return false;
    }
    // Port 0 is a choice and not a failure: the result is true with nothing running.
    if (config.port == 0)
        return true;
    m_router = std::make_unique<CWebRouter>(CWebRouter::LinksOf(core, config.secure()));
    m_server = std::make_unique<CWebServer>();
    if (!m_server->start(
            config, [this](httplib::Server& server) { m_router->install(server); }, reason)) {
        Tell(CStr("Web page not served: ") + reason.c_str());
        // Removes the router and server made above, so a failed start leaves the same state as
        // stop().
        stop();
        return false;
    }
    CStr line;
    line.format("Web page served on %s port %d (%s)",
                config.bind.empty() ? "every address" : config.bind.c_str(), config.port,
                config.secure() ? "HTTPS" : "plain HTTP: keep it on a trusted network");
    WriteLog(line.c_str());
    return true;
}

// The order matters: the streams end first, because stopping the server waits for the workers that
// send them. The router goes last, when no handler can still run. Null checks allow a call before
// any start.
void CWebService::stop() {
    if (m_router)
        m_router->closeStreams();
    if (m_server)
        m_server->stop();
    m_server.reset();
    m_router.reset();
}
