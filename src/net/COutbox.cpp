#include "COutbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CMailMessage.h"
#include "base/FileUtil.h"
#include "base/Log.h"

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

} // namespace

COutbox::COutbox(const char* folder, int keepFor_s) : m_folder(folder), m_keepFor_s(keepFor_s) {}

bool COutbox::ensureFolder() {
    if (FileExists(m_folder.c_str()) || MakeDirPath(m_folder.c_str()))
        return true;
    LogFailure("Outbox folder %s cannot be made: %s\n", m_folder.c_str(), errno);
    return false;
}

CStr COutbox::freshName(const char* tail) {
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    CStr path;
    do {
        path.format("%s/%04d%02d%02d-%02d%02d%02d-%04u-%s", m_folder.c_str(), utc.tm_year + 1900,
                    utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                    m_sequence++ % 10000, tail);
    } while (FileExists(path.c_str()));
    return path;
}

bool COutbox::keepMail(const CMailMessage& mail) {
    if (mail.message().length() == 0) {
        WriteLog("Mail was never composed and cannot be kept\n");
        return false;
    }
    if (!ensureFolder())
        return false;
    const CStr path = freshName(kMailTail);
    const CStr partial = path + ".part";
    // Written aside and renamed, so that a half-written mail is never sent.
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool kept = fd >= 0 && WriteWhole(fd, mail.message().data(), mail.message().length());
    int error = errno;
    if (fd >= 0) {
        kept = fsync(fd) == 0 && kept;
        error = kept ? 0 : (error ? error : errno);
        kept = close(fd) == 0 && kept;
    }
    if (kept && rename(partial.c_str(), path.c_str()) != 0) {
        kept = false;
        error = errno;
    }
    if (!kept) {
        unlink(partial.c_str());
        LogFailure("Mail could not be kept in %s and is lost: %s\n", path.c_str(), error);
        return false;
    }
    CStr line;
    line.format("Mail kept as %s to be sent again\n", path.c_str());
    WriteLog(line.c_str());
    return true;
}

bool COutbox::keepFile(const char* localPath, const char* remoteName) {
    if (!ensureFolder())
        return false;
    const CStr tail = CStr(kFtpTail) + remoteName;
    const CStr path = freshName(tail.c_str());
    if (rename(localPath, path.c_str()) != 0) {
        CStr line;
        line.format("Archive %s could not be moved to the outbox and stays where it is: %s\n",
                    localPath, strerror(errno));
        WriteLog(line.c_str());
        return false;
    }
    CStr line;
    line.format("Archive kept as %s to be sent again\n", path.c_str());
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
            }
            continue;
        }
        jobs.push_back(Job{mail ? MAIL : FTP, path, ftp ? tail.c_str() + strlen(kFtpTail) : ""});
    }
    return jobs;
}

void COutbox::remove(const Job& job) {
    if (unlink(job.path.c_str()) != 0 && errno != ENOENT)
        LogFailure("Delivered job %s cannot be removed from the outbox: %s\n", job.path.c_str(),
                   errno);
}
