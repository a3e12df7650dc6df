#pragma once

class CProgramCore;

// Something a layer above the sessions runs beside the cameras (the web
// page): started after the delivery worker on the owner thread, stopped
// before the camera sessions go, so that it never reaches a session that
// is gone.
class IProgramService {
  public:
    virtual ~IProgramService() = default;
    // False when it could not start; it says why itself.
    virtual bool start(CProgramCore& core) = 0;
    // Returns once no thread of it is left; called again it does nothing.
    virtual void stop() = 0;
};
