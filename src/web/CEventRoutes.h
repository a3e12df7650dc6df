#pragma once

#include <string>
#include <vector>

#include "CPlayableClips.h"
#include "WebReply.h"
#include "events/EventRows.h"

class CPanelValues;
class CServedFile;
class CWebRouter;

// /api/events: the event record newest first, a page at a time, and an
// event's pictures, thumbnail and clip, named by the event's id and the
// file's number among its kind, never by a path.
class CEventRoutes {
  public:
    static constexpr int kDefaultPage = 50;
    static constexpr int kLargestPage = 200;
    static constexpr int kThumbWidth = 160;
    // A picture larger than this is not sent.
    static constexpr size_t kLargestPicture = 32 * 1024 * 1024;

    CEventRoutes(std::string eventsPath, CPanelValues* values, std::string archiveFolder);
    void addTo(CWebRouter& router);

  private:
    void list(const WebRequest& req, httplib::Response& res);
    void picture(const WebRequest& req, httplib::Response& res, bool thumb);
    void clip(const WebRequest& req, httplib::Response& res);
    // The clip as an MP4 the browser plays; 415 for a clip that is no H.264.
    void playableClip(const WebRequest& req, httplib::Response& res);
    // The event of the path's id; false (answered) when there is none.
    bool event(const WebRequest& req, httplib::Response& res, EventRow& row);
    // The n-th file of that kind of the event, opened; false (answered) otherwise.
    bool openFile(const EventRow& row, const char* kind, int64_t n, httplib::Response& res,
                  CServedFile& file);
    std::vector<std::string> folders() const;

    std::string m_eventsPath; // these two set at construction, then only read
    CPanelValues* m_values;   // the folders as they are now; it locks itself
    std::string m_archiveFolder;
    CPlayableClips m_playable; // locks itself
};
