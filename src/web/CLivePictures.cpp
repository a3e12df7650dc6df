/*
 * Runs one thread per watched camera that asks for frames, encodes them and leaves the newest in
 * the camera's Feed, where the viewers pick it up. A Viewer enters its rate with join(), which
 * starts the thread if none runs, and takes it out with leave(); the thread ends itself through
 * keepRunning(). All feeds share m_lock and m_changed, so a notice wakes the waiters of every
 * camera and each tests its own condition again. Viewers must be gone before the CLivePictures
 * they refer to.
 */
#include "CLivePictures.h"

#include <pthread.h>

#include "base/CStr.h"
#include "base/Log.h"
#include "capture/CVideoFrame.h"
#include "display/JpegCoding.h"
#include "session/CSessionDirectory.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPoll_ms = 10;

// rate must be above 0; 5 gives 200 ms.
Clock::duration Interval(double rate) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

} // namespace

CLivePictures::CLivePictures(CSessionDirectory& directory) : m_directory(directory) {}

CLivePictures::~CLivePictures() {
    close();
}

void CLivePictures::close() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closing = true;
    }
    m_changed.notify_all();
    std::unique_lock<std::mutex> hold(m_lock);
    // A thread is joined with the lock released, since it needs the lock to see m_closing and
    // leave. The iterator stays valid because no feed is ever erased, and a second close() finds
    // only empty thread objects.
    for (auto& feed : m_feeds) {
        std::thread thread = std::move(feed.second.thread);
        hold.unlock();
        if (thread.joinable())
            thread.join();
        hold.lock();
    }
}

void CLivePictures::join(int32_t camera, double rate) {
    std::unique_lock<std::mutex> hold(m_lock);
    Feed& feed = m_feeds[camera];
    feed.rates.insert(rate);
    if (feed.running || m_closing)
        return;
    // Assigning to a thread object that is still joinable would end the program, so the old one is
    // moved out and joined after unlocking.
    std::thread ended = std::move(feed.thread); // its thread has left run()
    feed.running = true;
    feed.gone = false;
    feed.thread = std::thread([this, camera] { run(camera); });
    hold.unlock();
    if (ended.joinable())
        ended.join();
}

void CLivePictures::leave(int32_t camera, double rate) {
    std::lock_guard<std::mutex> hold(m_lock);
    Feed& feed = m_feeds[camera];
    // Erasing by value would drop every viewer with the same rate.
    const auto one = feed.rates.find(rate);
    if (one != feed.rates.end())
        feed.rates.erase(one);
    m_changed.notify_all();
}

// The rate the feed runs at now; false when nobody watches any more.
bool CLivePictures::keepRunning(int32_t camera, double& rate) {
    std::lock_guard<std::mutex> hold(m_lock);
    Feed& feed = m_feeds[camera];
    // running falls under the same lock as the test, so a viewer who joins as the last one leaves
    // is either seen here or starts a new thread.
    if (m_closing || feed.rates.empty() || feed.gone) {
        feed.running = false;
        m_changed.notify_all();
        return false;
    }
    rate = *feed.rates.rbegin();
    return true;
}

void CLivePictures::run(int32_t camera) {
    pthread_setname_np(pthread_self(), "web-pictures");
    double rate = 1;
    while (keepRunning(camera, rate)) {
        // Taken before the capture, so its time counts: at 5 a second, a frame ready after 60 ms
        // leaves 140 ms to wait.
        const Clock::time_point due = Clock::now() + Interval(rate);
        auto jpeg = std::make_shared<std::vector<uint8_t>>();
        bool gone = false;
        const bool made = frameAsJpeg(camera, *jpeg, gone);
        std::unique_lock<std::mutex> hold(m_lock);
        Feed& feed = m_feeds[camera];
        feed.gone = gone;
        if (made)
            feed.latest = Picture{feed.latest.number + 1, std::move(jpeg)};
        m_changed.notify_all();
        m_changed.wait_until(hold, due, [this] { return m_closing; });
    }
}

// Asks for the camera's next frame and waits for it, polling, as long as
// someone still watches.
bool CLivePictures::frameAsJpeg(int32_t camera, std::vector<uint8_t>& jpeg, bool& gone) {
    if (!m_directory.askFrame(camera)) {
        gone = true;
        return false;
    }
    CVideoFrame frame;
    for (int waited_ms = 0; waited_ms < kFrameWait_ms; waited_ms += kPoll_ms) {
        if (m_directory.takeAskedFrame(camera, frame))
            return EncodeJpeg(frame.pixels.data(), frame.pixels.length(), frame.header,
                              kQuality_pct, jpeg);
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_changed.wait_for(hold, std::chrono::milliseconds(kPoll_ms), [this, camera] {
                return m_closing || m_feeds[camera].rates.empty();
            }))
            return false;
    }
    return false;
}

CLivePictures::Viewer::Viewer(CLivePictures& pictures, int32_t camera, double rate)
    : m_pictures(pictures), m_camera(camera), m_rate(rate) {
    {
        // Released before join(), which takes the same mutex.
        std::lock_guard<std::mutex> hold(pictures.m_lock);
        m_last = pictures.m_feeds[camera].latest.number; // only pictures made from now on
    }
    pictures.join(camera, rate);
}

CLivePictures::Viewer::~Viewer() {
    m_pictures.leave(m_camera, m_rate);
}

bool CLivePictures::Viewer::next(Picture& out, int timeout_ms) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const Clock::time_point notBefore = m_lastAt + Interval(m_rate);
    std::unique_lock<std::mutex> hold(m_pictures.m_lock);
    Feed& feed = m_pictures.m_feeds[m_camera];
    const auto ready = [&] {
        return m_pictures.m_closing || feed.gone ||
               (feed.latest.number > m_last && Clock::now() >= notBefore);
    };
    while (!ready()) {
        // No notice comes when the interval ends, so the wait must stop there by itself: at 2 a
        // second, with the last picture taken 100 ms ago, it wakes after 400 ms. Only a timeout at
        // or past until gives up.
        const Clock::time_point wake =
            Clock::now() < notBefore ? std::min(notBefore, until) : until;
        if (m_pictures.m_changed.wait_until(hold, wake) == std::cv_status::timeout &&
            Clock::now() >= until)
            break;
    }
    if (m_pictures.m_closing || feed.gone || feed.latest.number <= m_last ||
        Clock::now() < notBefore)
        return false;
    // Copies the pointer, not the JPEG; pictures made since the last call, except the newest, are
    // skipped.
    out = feed.latest;
    m_last = out.number;
    m_lastAt = Clock::now();
    return true;
}

bool CLivePictures::Viewer::ended() const {
    std::lock_guard<std::mutex> hold(m_pictures.m_lock);
    return m_pictures.m_closing || m_pictures.m_feeds[m_camera].gone;
}
