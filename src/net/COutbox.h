#pragma once

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "base/CStr.h"

class CMailMessage;

// Jobs that could not be delivered, kept as files until they are: a mail as
// its composed bytes, an archive as it is. Names start with the UTC time of
// keeping, so that name order is age order:
//   YYYYMMDD-HHMMSS-NNNN-mail.eml      YYYYMMDD-HHMMSS-NNNN-ftp-<remote name>
// Used on the delivery worker's thread only.
class COutbox {
  public:
    enum Kind { MAIL, FTP };
    struct Job {
        Kind kind;
        CStr path;       // the kept file
        CStr remoteName; // FTP: the name on the server
    };

    COutbox(const char* folder, int keepFor_s);

    // False, logged, when the job could not be kept.
    bool keepMail(const CMailMessage& mail);
    // Moves the archive into the outbox.
    bool keepFile(const char* localPath, const char* remoteName);

    // Kept jobs young enough to be tried, oldest first. Older ones stay and
    // are named in the log once.
    std::vector<Job> due(time_t now);
    bool hasDue(time_t now) { return !due(now).empty(); }
    // After a successful delivery.
    void remove(const Job& job);
    const CStr& folder() const { return m_folder; }

  private:
    bool ensureFolder();
    CStr freshName(const char* tail);

    CStr m_folder;
    int m_keepFor_s;
    unsigned m_sequence = 0;
    std::set<std::string> m_reportedOld; // names already logged as too old
};
