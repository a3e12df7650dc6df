#pragma once

#include "base/CStr.h"

// libavformat's and libavcodec's own messages go to the program's log, not
// to stderr: errors only (their warnings repeat what our own lines say, or
// come with every damaged picture), one line each, addresses masked, and no
// more than a burst a minute so a damaged stream can not flood the log.
void RouteVideoLibraryLog();

// The log line for one complete message of the library at that level from
// the named part of it, in our own words where we have them for it; empty
// when the message is left out.
CStr VideoLibraryLogLine(int level, const char* part, const char* text);

// Lets a full burst of lines through again from now on.
void StartVideoLibraryLogBurst();

// While one lives (and is on), the library's messages on this thread are
// left out: a camera tried again every few seconds would fill the log.
class CVideoLibraryLogQuiet {
  public:
    explicit CVideoLibraryLogQuiet(bool on);
    ~CVideoLibraryLogQuiet();
    CVideoLibraryLogQuiet(const CVideoLibraryLogQuiet&) = delete;
    CVideoLibraryLogQuiet& operator=(const CVideoLibraryLogQuiet&) = delete;

  private:
    bool m_was;
};
