#pragma once

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "base/CStr.h"

class CMailMessage;

// Jobs waiting for delivery, kept as files until their server confirmed
// them: a mail as its composed bytes, an archive as it is. A job is written
// here before it is first tried, so a crash or a power cut loses none.
// Names start with the UTC time of keeping, so that name order is age order:
//   YYYYMMDD-HHMMSS-NNNN-mail.eml      YYYYMMDD-HHMMSS-NNNN-ftp-<remote name>
// Jobs a server refused for good move to refused/ under the same name.
//
// An alarm event's jobs (its mail and the upload of its archive) are made
// in a bundle: a folder of their own inside the outbox, hidden until it is
// moved in whole as YYYYMMDD-HHMMSS-NNNN-event and its jobs are moved out
// of it into the outbox. A run that ends at any moment thus leaves the
// archive either with its jobs or unsealed in its bundle, never in the
// program folder without a job; a sealed bundle a run left is unpacked at
// the next look, each job once.
//
// keepMail, keepFile and the bundle calls may be used on any thread, by any
// number of outboxes on the same folder at once (a name is never written
// over, a job is moved out of its bundle once); due, remove and refuse
// belong to the delivery worker's thread.
class COutbox {
  public:
    enum Kind { MAIL, FTP };
    struct Job {
        Kind kind = MAIL;
        CStr path;       // the kept file
        CStr remoteName; // FTP: the name on the server
    };
    static constexpr const char* kRefusedFolder = "refused";
    // A mail is written under this name first and then moved in whole.
    static constexpr const char* kPartialPrefix = ".keeping-";
    static constexpr int kLeftOverAge_s = 3600;
    // An event's bundle while its jobs are made.
    static constexpr const char* kBundlePrefix = ".event-";

    COutbox(const char* folder, int keepFor_s);
    // "Alarm mail" or "Alarm upload": what a notice to the operator starts with.
    static const char* Title(Kind kind) { return kind == MAIL ? "Alarm mail" : "Alarm upload"; }
    // "outbox" in the program folder.
    static CStr DefaultFolder();
    // A job's name in the outbox, as the event record knows it.
    static const char* JobName(const CStr& path);

    // False, logged, when the job could not be kept.
    bool keepMail(const CMailMessage& mail);
    // Moves the archive into the outbox.
    bool keepFile(const char* localPath, const char* remoteName);

    // A new, hidden bundle folder; false, logged, when none can be made.
    bool openBundle(CStr& bundle);
    // The mail, written whole into the bundle.
    bool bundleMail(const CStr& bundle, const CMailMessage& mail);
    // Moves a file of the bundle to be its upload under remoteName.
    bool bundleUpload(const CStr& bundle, const char* path, const char* remoteName);
    // Moves the bundle into the outbox and its jobs out of it; each job is
    // noted queued for the event (0: none) in the event record.
    bool sealBundle(const CStr& bundle, int64_t eventId = 0);
    // An unsealed bundle that is given up: its files go, the folder too.
    void dropBundle(const CStr& bundle);

    // Kept jobs young enough to be tried (kept at most keepFor_s ago),
    // oldest first. Older ones stay and are named in the log once. A mail
    // left half-written by a run that ended is removed.
    std::vector<Job> due(time_t now);
    // After a successful delivery.
    void remove(const Job& job);
    // After a refusal for good: the job moves to refused/, with the reason
    // in the log.
    bool refuse(const Job& job, const char* reason);
    const CStr& folder() const { return m_folder; }

  private:
    bool ensureFolder(const CStr& folder) const;
    bool placeFresh(const char* from, const char* tail, CStr& placed) const;
    void removeIfLeftOver(const std::string& name, time_t now) const;
    bool writeMailAside(const char* folder, const CMailMessage& mail, CStr& partial) const;
    void unpackBundles();
    void unpackBundle(const CStr& bundle, int64_t eventId);
    void reportUnsealed(const std::string& name, time_t now);

    CStr m_folder;
    int m_keepFor_s;
    std::set<std::string> m_reportedOld; // worker's thread: names already logged as too old
};
