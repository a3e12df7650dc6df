#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class CSessionDirectory;

// The cameras' live pictures for the web page: while at least one viewer
// watches a camera, a thread "web-pictures" asks it for a frame at the
// highest rate a viewer wants and encodes each one JPEG for all of them.
// Nobody watching: no thread, no frame asked for, no cost.
class CLivePictures {
  public:
    struct Picture {
        uint64_t number = 0; // rises by one with every picture of the camera
        std::shared_ptr<const std::vector<uint8_t>> jpeg;
    };
    static constexpr int kQuality_pct = 70;
    // How long a frame asked for may take before the camera counts as silent.
    static constexpr int kFrameWait_ms = 1000;

    explicit CLivePictures(CSessionDirectory& directory);
    ~CLivePictures();
    CLivePictures(const CLivePictures&) = delete;
    CLivePictures& operator=(const CLivePictures&) = delete;

    // One viewer of one camera at its own rate (pictures per second), from
    // the thread that serves it.
    class Viewer {
      public:
        Viewer(CLivePictures& pictures, int32_t camera, double rate);
        ~Viewer();
        Viewer(const Viewer&) = delete;
        Viewer& operator=(const Viewer&) = delete;
        // The next picture, not before 1/rate after the last one; false
        // after timeout_ms, or at once when the camera is gone or all close.
        bool next(Picture& out, int timeout_ms);
        // No picture will come any more: the camera is gone or all close.
        bool ended() const;

      private:
        CLivePictures& m_pictures;
        int32_t m_camera;
        double m_rate;
        uint64_t m_last = 0;
        std::chrono::steady_clock::time_point m_lastAt{};
    };

    // Every wait returns and every thread ends.
    void close();

  private:
    struct Feed {
        std::multiset<double> rates; // one per viewer
        Picture latest;
        bool running = false; // its thread works; false once it has ended
        bool gone = false;    // the camera left the directory
        std::thread thread;
    };
    void join(int32_t camera, double rate);
    void leave(int32_t camera, double rate);
    void run(int32_t camera);
    bool frameAsJpeg(int32_t camera, std::vector<uint8_t>& jpeg, bool& gone);
    bool keepRunning(int32_t camera, double& rate);

    CSessionDirectory& m_directory;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int32_t, Feed> m_feeds; // guarded by m_lock (a feed's thread object too)
    bool m_closing = false;          // guarded by m_lock
};
