#include "COutbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CMailMessage.h"
#include "base/AppGlobals.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/OperatorNotice.h"

namespace {

constexpr size_t kStampLength = 15;                // YYYYMMDD-HHMMSS
constexpr size_t kPrefixLength = kStampLength + 6; // then -NNNN-
constexpr const char* kMailTail = "mail.eml";
constexpr const char* kFtpTail = "ftp-";

void LogFailure(const char* format, const char* path, int error) {
    CStr line;
    line.format(format, path, strerror(error));
    WriteLog(line.c_str());
}

// The UTC time in a kept name, or -1 when the name is none of ours.
time_t KeptAt(const std::string& name) {
    struct tm when {};
    if (name.size() <= kPrefixLength ||
        sscanf(name.c_str(), "%4d%2d%2d-%2d%2d%2d", &when.tm_year, &when.tm_mon, &when.tm_mday,
               &when.tm_hour, &when.tm_min, &when.tm_sec) != 6 ||
        name[kStampLength] != '-' || name[kPrefixLength - 1] != '-')
        return -1;
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    return timegm(&when);
}

bool WriteWhole(int fd, const uint8_t* bytes, int32_t length) {
    for (int32_t done = 0; done < length;) {
        const ssize_t n = write(fd, bytes + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int32_t>(n);
    }
    return true;
}

// Data first, so that the rename below never names a file whose bytes
// are still in the cache only.
bool SyncFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

// The folder's entry of a renamed file reaches the disk with the folder.
void SyncFolder(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// A rename that never replaces a file; link and unlink where the file
// system has no such rename.
bool RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (link(from, to) != 0)
        return false;
    unlink(from);
    return true;
}

// Shared by every outbox of the program, so two of them never pick the
// same name in the same second.
std::atomic<unsigned> s_sequence{0};

} // namespace

COutbox::COutbox(const char* folder, int keepFor_s) : m_folder(folder), m_keepFor_s(keepFor_s) {}

CStr COutbox::DefaultFolder() {
    CStr folder;
    folder.format("%s/outbox", g_appDir.c_str());
    return folder;
}

bool COutbox::ensureFolder(const CStr& folder) const {
    if (FileExists(folder.c_str()) || MakeDirPath(folder.c_str()))
        return true;
    LogFailure("Outbox folder %s cannot be made: %s\n", folder.c_str(), errno);
    return false;
}

// Moves the file in under a name of its own; errno tells why not.
bool COutbox::placeFresh(const char* from, const char* tail, CStr& placed) const {
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        placed.format("%s/%04d%02d%02d-%02d%02d%02d-%04u-%s", m_folder.c_str(), utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                      s_sequence.fetch_add(1) % 10000, tail);
        if (RenameNoReplace(from, placed.c_str())) {
            SyncFolder(m_folder.c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

bool COutbox::keepMail(const CMailMessage& mail) {
    if (mail.message().length() == 0) {
        WriteLog("Mail was never composed and cannot be kept\n");
        return false;
    }
    if (!ensureFolder(m_folder))
        return false;
    // Written aside and moved in whole, so that a half-written mail is never sent.
    CStr partial;
    partial.format("%s/%sXXXXXX", m_folder.c_str(), kPartialPrefix);
    const int fd = mkostemp(partial.data(), O_CLOEXEC);
    bool kept = fd >= 0 && WriteWhole(fd, mail.message().data(), mail.message().length());
    int error = errno;
    if (fd >= 0) {
        kept = kept && fsync(fd) == 0;
        error = kept ? 0 : (error ? error : errno);
        kept = close(fd) == 0 && kept;
    }
    CStr path;
    if (kept && !placeFresh(partial.c_str(), kMailTail, path)) {
        kept = false;
        error = errno;
    }
    if (!kept) {
        if (fd >= 0)
            unlink(partial.c_str());
        LogFailure("Mail could not be kept in %s and is lost: %s\n", m_folder.c_str(), error);
        return false;
    }
    CStr line;
    line.format("Mail kept as %s until it is sent\n", path.c_str());
    WriteLog(line.c_str());
    return true;
}

bool COutbox::keepFile(const char* localPath, const char* remoteName) {
    if (!ensureFolder(m_folder))
        return false;
    const CStr tail = CStr(kFtpTail) + remoteName;
    CStr path;
    if (!SyncFile(localPath) || !placeFresh(localPath, tail.c_str(), path)) {
        CStr line;
        line.format("Archive %s could not be moved to the outbox and stays where it is: %s\n",
                    localPath, strerror(errno));
        WriteLog(line.c_str());
        return false;
    }
    CStr line;
    line.format("Archive kept as %s until it is uploaded\n", path.c_str());
    WriteLog(line.c_str());
    return true;
}

std::vector<COutbox::Job> COutbox::due(time_t now) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(m_folder.c_str())) {
        while (dirent* entry = readdir(dir))
            names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<Job> jobs;
    for (const std::string& name : names) {
        if (name.compare(0, strlen(kPartialPrefix), kPartialPrefix) == 0) {
            removeIfLeftOver(name, now);
            continue;
        }
        const time_t keptAt = KeptAt(name);
        const std::string tail = keptAt < 0 ? "" : name.substr(kPrefixLength);
        const bool mail = tail == kMailTail;
        const bool ftp =
            tail.size() > strlen(kFtpTail) && tail.compare(0, strlen(kFtpTail), kFtpTail) == 0;
        if (!mail && !ftp)
            continue;
        CStr path;
        path.format("%s/%s", m_folder.c_str(), name.c_str());
        if (now - keptAt > m_keepFor_s) {
            if (m_reportedOld.insert(name).second) {
                CStr line;
                line.format("Kept job %s is older than %d hours and is no longer sent\n",
                            path.c_str(), m_keepFor_s / 3600);
                WriteLog(line.c_str());
                CStr notice;
                notice.format("%s kept for more than %d hours is no longer sent: %s",
                              Title(mail ? MAIL : FTP), m_keepFor_s / 3600, path.c_str());
                PostOperatorNotice(notice.c_str());
            }
            continue;
        }
        jobs.push_back(Job{mail ? MAIL : FTP, path, ftp ? tail.c_str() + strlen(kFtpTail) : ""});
    }
    return jobs;
}

// A mail is written aside for milliseconds; one an hour old was left by a
// run that ended while writing it, and its job was never kept.
void COutbox::removeIfLeftOver(const std::string& name, time_t now) const {
    CStr path;
    path.format("%s/%s", m_folder.c_str(), name.c_str());
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || now - info.st_mtime < kLeftOverAge_s)
        return;
    if (unlink(path.c_str()) != 0) {
        LogFailure("Half-written mail %s cannot be removed from the outbox: %s\n", path.c_str(),
                   errno);
        return;
    }
    CStr line;
    line.format("Half-written mail %s, left by a run that ended while writing it, is removed\n",
                path.c_str());
    WriteLog(line.c_str());
}

void COutbox::remove(const Job& job) {
    if (unlink(job.path.c_str()) != 0 && errno != ENOENT)
        LogFailure("Delivered job %s cannot be removed from the outbox: %s\n", job.path.c_str(),
                   errno);
}

bool COutbox::refuse(const Job& job, const char* reason) {
    CStr refused;
    refused.format("%s/%s", m_folder.c_str(), kRefusedFolder);
    const char* slash = strrchr(job.path.c_str(), '/');
    CStr target;
    target.format("%s/%s", refused.c_str(), slash ? slash + 1 : job.path.c_str());
    CStr line;
    if (!ensureFolder(refused) || !RenameNoReplace(job.path.c_str(), target.c_str())) {
        line.format("Refused job %s cannot be moved to %s; it is not tried again in this run: %s\n",
                    job.path.c_str(), refused.c_str(), strerror(errno));
        WriteLog(line.c_str());
        return false;
    }
    SyncFolder(m_folder.c_str());
    line.format("%s is not sent, refused for good: %s; it is kept in %s\n", job.path.c_str(),
                reason, refused.c_str());
    WriteLog(line.c_str());
    CStr notice;
    notice.format("%s not sent, refused for good: %s; it is kept in %s", Title(job.kind), reason,
                  target.c_str());
    PostOperatorNotice(notice.c_str());
    return true;
}
