/*
 * Answers the requests under /api/events from the event record and the files it names. A page of
 * events goes through QueryOf, which checks the filters, and comes back as JSON. A request for a
 * file first finds its event with event(), then the file with openFile(); each of them sends its
 * own error reply, so the caller just returns on false. Pictures are sent whole, while clips go
 * out through providers that run after the handler has ended.
 */
#include "CEventRoutes.h"

#include <httplib.h>

#include <memory>
#include <regex>

#include "CServedFile.h"
#include "CWebRouter.h"
#include "base/Log.h"
#include "display/JpegCoding.h"
#include "events/CEventRecord.h"
#include "settings/CPanelValues.h"

namespace {

constexpr const char* kPicture = "picture";
constexpr const char* kClip = "clip";
// The most one provider call reads: a clip of 600 KiB goes out as 256, 256 and 88 KiB, without
// being held whole in memory.
constexpr size_t kClipChunk = 256 * 1024;
constexpr int kThumbQuality_pct = 70;

// pictures and clip are only added to, so the caller sets them to 0 and false first. n counts
// within a kind and includes deleted files, so a file keeps its number when an earlier one is
// deleted: picture, deleted picture, clip, picture give n 0, 1, 0, 2 and pictures 2. openFile()
// counts the same way, and the two must stay alike.
nlohmann::json FilesJson(const EventRow& row, int& pictures, bool& clip) {
    nlohmann::json files = nlohmann::json::array();
    std::map<std::string, int> counts;
    for (const EventFileRow& file : row.files) {
        const int n = counts[file.kind]++;
        const bool there = file.deletedAt.empty();
        files.push_back({{"kind", file.kind}, {"n", n}, {"deleted", !there}});
        pictures += file.kind == kPicture && there;
        clip = clip || (file.kind == kClip && there);
    }
    return files;
}

nlohmann::json EventJson(const EventRow& row) {
    int pictures = 0;
    bool clip = false;
    // Must run before the object below is built, which reads the two values filled in here.
    nlohmann::json files = FilesJson(row, pictures, clip);
    return nlohmann::json{{"id", row.id},
                          {"camera", row.camera},
                          {"start", row.startLocal},
                          {"end", row.endLocal},
                          {"length_ms", row.length_ms},
                          {"largest_change", row.largestChange_pct},
                          {"motion_frames", row.motionFrames},
                          {"state", row.state},
                          {"pictures", pictures},
                          {"clip", clip},
                          {"files", files}};
}

// The query's filters; false (answered) for one that is not what it should be.
bool QueryOf(const httplib::Request& req, httplib::Response& res, EventQuery& query) {
    static const std::regex kDay("\\d{4}-\\d{2}-\\d{2}");
    // A number of at most 18 digits fits the 64 bits of stoll, which would throw on overflow.
    static const std::regex kNumber("\\d{1,18}");
    query.camera = req.get_param_value("camera");
    query.day = req.get_param_value("day");
    const std::string before = req.get_param_value("before");
    const std::string limit = req.get_param_value("limit");
    if ((!query.day.empty() && !std::regex_match(query.day, kDay)) ||
        (!before.empty() && !std::regex_match(before, kNumber)) ||
        (!limit.empty() && !std::regex_match(limit, kNumber))) {
        ErrorReply(res, 400, "day is YYYY-MM-DD, before an event's id and limit a number");
        return false;
    }
    query.beforeId = before.empty() ? 0 : std::stoll(before);
    // Cut to four digits so that stoi cannot overflow: 50000 is read as 5000 and then refused as
    // too large.
    query.limit = limit.empty() ? CEventRoutes::kDefaultPage : std::stoi(limit.substr(0, 4));
    if (query.limit < 1 || query.limit > CEventRoutes::kLargestPage) {
        ErrorReply(res, 400, "limit is 1 to 200");
        return false;
    }
    query.newestFirst = true;
    return true;
}

} // namespace

CEventRoutes::CEventRoutes(std::string eventsPath, CPanelValues* values, std::string archiveFolder)
    : m_eventsPath(std::move(eventsPath)), m_values(values),
      m_archiveFolder(std::move(archiveFolder)) {}

void CEventRoutes::addTo(CWebRouter& router) {
    using R = const WebRequest&;
    using S = httplib::Response&;
    router.add("GET", "/api/events", [this](R r, S s) { list(r, s); });
    router.add("GET", "/api/events/(\\d+)/pictures/(\\d+)\\.jpg",
               [this](R r, S s) { picture(r, s, false); });
    router.add("GET", "/api/events/(\\d+)/thumb\\.jpg", [this](R r, S s) { picture(r, s, true); });
    router.add("GET", "/api/events/(\\d+)/clip", [this](R r, S s) { clip(r, s); });
    router.add("GET", "/api/events/(\\d+)/clip\\.mp4", [this](R r, S s) { playableClip(r, s); });
}

// One more than asked is read, to tell whether a page follows.
void CEventRoutes::list(const WebRequest& req, httplib::Response& res) {
    EventQuery query;
    if (!QueryOf(req.http, res, query))
        return;
    const int asked = query.limit;
    query.limit = asked + 1;
    std::vector<EventRow> rows;
    std::string error;
    if (!CEventRecord::Read(m_eventsPath, query, rows, error)) {
        WriteLog(("Web page: the event record cannot be read: " + error).c_str());
        ErrorReply(res, 500, "the event record cannot be read");
        return;
    }
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < static_cast<int>(rows.size()) && i < asked; ++i)
        events.push_back(EventJson(rows[static_cast<size_t>(i)]));
    nlohmann::json next = nullptr;
    // With 50 asked and 51 rows read, next is the id of rows[49], the last event sent, for the
    // client to pass as before; without a further row it stays null.
    if (static_cast<int>(rows.size()) > asked)
        next = rows[static_cast<size_t>(asked - 1)].id;
    JsonReply(res, 200, nlohmann::json{{"events", events}, {"next", next}});
}

// The id must be above 0 and the record must give exactly one row. A failed read is logged and
// gets the same 404. row is filled only when the result is true.
bool CEventRoutes::event(const WebRequest& req, httplib::Response& res, EventRow& row) {
    EventQuery query;
    std::vector<EventRow> rows;
    std::string error;
    if (MatchedNumber(req.match[1], query.id) && query.id > 0 &&
        CEventRecord::Read(m_eventsPath, query, rows, error) && rows.size() == 1) {
        row = std::move(rows.front());
        return true;
    }
    if (!error.empty())
        WriteLog(("Web page: the event record cannot be read: " + error).c_str());
    ErrorReply(res, 404, "no such event");
    return false;
}

std::vector<std::string> CEventRoutes::folders() const {
    // Read anew for each file, so folders changed in the settings count from the next request on.
    const PanelSnapshot now = m_values->snapshot();
    return {now.pictureFolder.c_str(), now.aviFolder.c_str(), m_archiveFolder};
}

bool CEventRoutes::openFile(const EventRow& row, const char* kind, int64_t n,
                            httplib::Response& res, CServedFile& file) {
    int64_t seen = 0;
    for (const EventFileRow& entry : row.files) {
        // The short circuit raises seen only for entries of the kind. For n = 1 in picture, clip,
        // picture, the first picture meets 0, the clip is passed over, and the second picture
        // meets 1 and is taken.
        if (entry.kind != kind || seen++ != n)
            continue;
        std::string why;
        // A deleted entry is not opened and leaves why empty, so it gets the 404 without a log
        // line.
        if (entry.deletedAt.empty() && file.open(entry.path, folders(), why))
            return true;
        if (!why.empty())
            WriteLog(("Web page: an event's file is not served: " + why).c_str());
        break;
    }
    ErrorReply(res, 404, "no such file");
    return false;
}

void CEventRoutes::picture(const WebRequest& req, httplib::Response& res, bool thumb) {
    EventRow row;
    int64_t n = 0;
    // The thumb route has no second group, so match[2] is not read and n stays 0: the thumbnail is
    // of the event's first picture, and the answer is 404 once that one is deleted.
    if ((!thumb && !MatchedNumber(req.match[2], n)) || !event(req, res, row))
        return;
    CServedFile file;
    std::vector<uint8_t> jpeg, small;
    if (!openFile(row, kPicture, n, res, file))
        return;
    if (!file.readAll(kLargestPicture, jpeg) ||
        (thumb && !ShrinkJpeg(jpeg, kThumbWidth, kThumbQuality_pct, small))) {
        ErrorReply(res, 500, "the picture cannot be read");
        return;
    }
    const std::vector<uint8_t>& sent = thumb ? small : jpeg;
    // private lets the browser keep the picture for an hour, but no shared cache.
    res.set_header("Cache-Control", "private, max-age=3600");
    res.set_content(reinterpret_cast<const char*>(sent.data()), sent.size(), "image/jpeg");
}

void CEventRoutes::clip(const WebRequest& req, httplib::Response& res) {
    EventRow row;
    // Shared with the provider, which the library calls after this method has returned; the file
    // must last until the final chunk.
    auto file = std::make_shared<CServedFile>();
    if (!event(req, res, row) || !openFile(row, kClip, 0, res, *file))
        return;
    res.set_header("Content-Disposition",
                   "attachment; filename=\"event-" + std::to_string(row.id) + ".avi\"");
    res.set_content_provider(static_cast<size_t>(file->size()), "video/x-msvideo",
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::string chunk;
                                 return file->read(static_cast<int64_t>(offset),
                                                   std::min(length, kClipChunk), chunk) &&
                                        sink.write(chunk.data(), chunk.size());
                             });
}

// The library answers a range of the MP4 (206) when one is asked for.
void CEventRoutes::playableClip(const WebRequest& req, httplib::Response& res) {
    EventRow row;
    CServedFile file;
    if (!event(req, res, row) || !openFile(row, kClip, 0, res, file))
        return;
    CMp4Remuxer::Result result;
    std::string reason;
    const CPlayableClips::Mp4 mp4 = m_playable.mp4Of(row.id, file, result, reason);
    if (!mp4) {
        if (result == CMp4Remuxer::Result::NotPlayable)
            ErrorReply(res, 415, reason.c_str());
        else
            ErrorReply(res, 500, "the clip cannot be made into an MP4");
        return;
    }
    res.set_header("Cache-Control", "private, max-age=3600");
    // The provider outlives this method, so it holds its own copy of mp4, while row and file end
    // here.
    res.set_content_provider(
        mp4->size(), "video/mp4", [mp4](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(mp4->data() + offset, std::min(length, mp4->size() - offset));
        });
}
