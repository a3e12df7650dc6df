/*
 * Answers the requests under /api/cameras: the list of cameras as JSON, a single JPEG, a multipart
 * stream of JPEGs, and the commands. A request for one camera first goes through camera(), which
 * finds the path's number among the open cameras or answers 404 itself. Pictures come from a
 * Viewer on the shared m_pictures, so clients of one camera share its frames. A stream outlives
 * its handler: the library goes on calling its provider, and m_streams counts it until it is
 * released.
 */
#include "CCameraRoutes.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>

#include "CWebRouter.h"
#include "session/CSessionDirectory.h"

namespace {

constexpr int kPictureWait_ms = 3000;
constexpr int kStreamWait_ms = 2000;
constexpr const char* kCameraPath = "/api/cameras/(\\d+)";

// The tail is part of a regular expression, so a literal dot in it is escaped; the number in
// kCameraPath becomes match[1].
std::string Path(const char* tail) {
    return std::string(kCameraPath) + tail;
}

nlohmann::json StateJson(const CameraState& state) {
    return nlohmann::json{{"index", state.index},
                          {"name", state.name},
                          {"connected", state.connected},
                          {"detecting", state.detecting},
                          {"recording", state.recording},
                          {"motion", state.motion},
                          {"fps", state.fps}};
}

// "on" of the body; false (answered) when it is not a flag.
bool OnOf(const WebRequest& req, httplib::Response& res, bool& on) {
    nlohmann::json body;
    if (!JsonBody(req.http, res, body))
        return false;
    const auto found = body.find("on");
    // A body that is no object has no "on" either, and 1 or "true" is no boolean: all of these get
    // the 400.
    if (found == body.end() || !found->is_boolean()) {
        ErrorReply(res, 400, "the body needs \"on\": true or false");
        return false;
    }
    on = found->get<bool>();
    return true;
}

} // namespace

CCameraRoutes::CCameraRoutes(CSessionDirectory& directory)
    : m_directory(directory), m_pictures(directory) {}

void CCameraRoutes::addTo(CWebRouter& router) {
    using R = const WebRequest&;
    using S = httplib::Response&;
    router.add("GET", "/api/cameras", [this](R r, S s) { list(r, s); });
    router.add("GET", Path("/picture\\.jpg").c_str(), [this](R r, S s) { picture(r, s); });
    router.add("GET", Path("/stream\\.mjpg").c_str(), [this](R r, S s) { stream(r, s); });
    router.add("POST", Path("/detect").c_str(),
               [this](R r, S s) { command(r, s, Command::Detect); });
    router.add("POST", Path("/record").c_str(),
               [this](R r, S s) { command(r, s, Command::Record); });
    router.add("POST", Path("/snapshot").c_str(),
               [this](R r, S s) { command(r, s, Command::Snapshot); });
}

void CCameraRoutes::list(const WebRequest&, httplib::Response& res) {
    nlohmann::json cameras = nlohmann::json::array();
    for (const CameraState& state : m_directory.cameras())
        cameras.push_back(StateJson(state));
    JsonReply(res, 200, nlohmann::json{{"cameras", cameras}});
}

bool CCameraRoutes::camera(const WebRequest& req, httplib::Response& res, int32_t& index,
                           double& fps) {
    int64_t number = -1;
    MatchedNumber(req.match[1], number);
    // number is compared at its full 64 bits: 4294967296, which cut to 32 bits would be 0, matches
    // no camera.
    for (const CameraState& state : m_directory.cameras())
        if (state.index == number) {
            index = state.index;
            fps = state.fps;
            return true;
        }
    ErrorReply(res, 404, "no such camera");
    return false;
}

void CCameraRoutes::picture(const WebRequest& req, httplib::Response& res) {
    int32_t index;
    double fps;
    if (!camera(req, res, index, fps))
        return;
    // The viewer takes only pictures made after it was set up, so the reply is not an old one left
    // in the feed.
    CLivePictures::Viewer viewer(m_pictures, index, kHighestRate);
    CLivePictures::Picture picture;
    if (!viewer.next(picture, kPictureWait_ms)) {
        ErrorReply(res, 503, "the camera gives no picture now");
        return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(picture.jpeg->data()), picture.jpeg->size(),
                    "image/jpeg");
}

// The rate asked for (fps=N), at most the camera's own.
void CCameraRoutes::stream(const WebRequest& req, httplib::Response& res) {
    int32_t index;
    double fps;
    if (!camera(req, res, index, fps))
        return;
    // atof gives 0 for text that is no number, and the test below turns 0, negative values and NaN
    // into the default of 5. With fps=50 on a camera of 15 the result is 15; a camera whose own
    // fps is 0 leaves only the limit of 30.
    double rate = req.http.has_param("fps") ? std::atof(req.http.get_param_value("fps").c_str())
                                            : kDefaultRate;
    if (!(rate > 0))
        rate = kDefaultRate;
    rate = std::min({rate, kHighestRate, fps > 0 ? fps : kHighestRate});
    // fetch_add returns the count before this stream: the eighth sees 7 and goes on, the ninth
    // sees 8, takes its own count back and is refused. Adding first keeps two workers from both
    // taking the last place.
    if (m_streams.fetch_add(1) >= kMostStreams) {
        m_streams.fetch_sub(1);
        ErrorReply(res, 503, "too many live pictures are watched now");
        return;
    }
    // Both lambdas share the viewer, since the provider runs after this handler has returned; the
    // viewer leaves its feed when the last holder is destroyed.
    auto viewer = std::make_shared<CLivePictures::Viewer>(m_pictures, index, rate);
    res.set_header("Cache-Control", "no-store");
    res.set_content_provider(
        std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
        [viewer](size_t, httplib::DataSink& sink) {
            CLivePictures::Picture picture;
            // Returning true without writing makes the library call again; false ends the stream.
            if (!viewer->next(picture, kStreamWait_ms))
                return !viewer->ended() && sink.is_writable(); // a silent camera: wait again
            const std::string head = std::string("--") + kBoundary +
                                     "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                     std::to_string(picture.jpeg->size()) + "\r\n\r\n";
            return sink.write(head.data(), head.size()) &&
                   sink.write(reinterpret_cast<const char*>(picture.jpeg->data()),
                              picture.jpeg->size()) &&
                   sink.write("\r\n", 2);
        },
        [this, viewer](bool) { m_streams.fetch_sub(1); });
}

void CCameraRoutes::command(const WebRequest& req, httplib::Response& res, Command what) {
    int32_t index;
    double fps;
    bool on = true;
    if (!camera(req, res, index, fps) || (what != Command::Snapshot && !OnOf(req, res, on)))
        return;
    const RemoteCommand command =
        what == Command::Snapshot ? RemoteCommand::Snapshot
        : what == Command::Detect
            ? (on ? RemoteCommand::DetectionOn : RemoteCommand::DetectionOff)
            : (on ? RemoteCommand::RecordingStart : RemoteCommand::RecordingStop);
    // The camera can have left the directory since camera() looked, hence a second 404.
    if (!m_directory.command(index, command)) {
        ErrorReply(res, 404, "no such camera");
        return;
    }
    JsonReply(res, 202, nlohmann::json{{"index", index}});
}
