#pragma once

#include <memory>

#include "base/CStr.h"
#include "session/IProgramService.h"

class CWebRouter;
class CWebServer;
struct WebConfig;
class CIniFile;

// The web page beside the cameras, windowed and headless, from [WEB]: off
// while PORT is 0. A certificate or key that cannot be used is said in the
// log and on the operator's line, and nothing is served (never plain HTTP
// instead).
class CWebService final : public IProgramService {
  public:
    CWebService();
    ~CWebService() override;

    // Also to serve anew after [WEB] changed: what ran before ends first.
    bool start(CProgramCore& core) override;
    void stop() override;

    // [WEB] as stored; false with the reason when PORT is not a port.
    static bool ReadConfig(CIniFile& store, WebConfig& config, CStr& refusal);

  private:
    std::unique_ptr<CWebRouter> m_router; // its threads end with the server
    std::unique_ptr<CWebServer> m_server; // the owner thread only, as the router
};
