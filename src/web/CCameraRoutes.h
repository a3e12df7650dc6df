#pragma once

#include <atomic>

#include "CLivePictures.h"
#include "WebReply.h"

class CSessionDirectory;
class CWebRouter;

// /api/cameras: the open cameras, their latest picture and live pictures
// (MJPEG), and the commands detection, recording and snapshot.
class CCameraRoutes {
  public:
    // Live streams at once; the other workers stay free for the rest.
    static constexpr int kMostStreams = 8;
    static constexpr double kDefaultRate = 5;
    static constexpr double kHighestRate = 30;
    static constexpr const char* kBoundary = "ombrelpicture";

    explicit CCameraRoutes(CSessionDirectory& directory);
    void addTo(CWebRouter& router);
    // Streams end at their next picture; waits end at once.
    void close() { m_pictures.close(); }

  private:
    void list(const WebRequest& req, httplib::Response& res);
    void picture(const WebRequest& req, httplib::Response& res);
    void stream(const WebRequest& req, httplib::Response& res);
    enum class Command { Detect, Record, Snapshot };
    void command(const WebRequest& req, httplib::Response& res, Command what);
    // The camera's index from the path; false (answered) for one not open.
    bool camera(const WebRequest& req, httplib::Response& res, int32_t& index, double& fps);

    CSessionDirectory& m_directory;
    CLivePictures m_pictures;      // locks itself
    std::atomic<int> m_streams{0}; // live streams being answered, by the workers
};
