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
#include "events/CEventRecord.h"

namespace {

constexpr size_t kStampLength = 15;                // YYYYMMDD-HHMMSS
constexpr size_t kPrefixLength = kStampLength + 6; // then -NNNN-
constexpr const char* kMailTail = "mail.eml";
constexpr const char* kFtpTail = "ftp-";
constexpr const char* kEventTail = "event";

// The error number comes in as an argument, so the caller reads errno before the string work here
// can change it.
void LogFailure(const char* format, const char* path, int error) {
    CStr line;
    line.format(format, path, strerror(error));
    WriteLog(line.c_str());
}

// The UTC time in a kept name, or -1 when the name is none of ours.
time_t KeptAt(const std::string& name) {
    struct tm when {};
    // The length is tested first, as the two hyphens are looked up by index; it also means that a
    // name which passes has at least one character of tail.
    if (name.size() <= kPrefixLength ||
        sscanf(name.c_str(), "%4d%2d%2d-%2d%2d%2d", &when.tm_year, &when.tm_mon, &when.tm_mday,
               &when.tm_hour, &when.tm_min, &when.tm_sec) != 6 ||
        name[kStampLength] != '-' || name[kPrefixLength - 1] != '-')
        return -1;
    // struct tm counts years from 1900 and months from 0, so 2024 becomes 124 and March becomes 2.
    // timegm reads the fields as UTC, which matches the gmtime_r in placeFresh.
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    return timegm(&when);
}

// write may take fewer bytes than it is offered, so the loop goes on from the count done so far.
// An interrupted call is repeated; a result of 0 counts as failure, or the loop could spin
// forever.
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
    // close may change errno, and keepFile prints the reason fsync gave, so that value is saved
    // and put back.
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
    // EINVAL means the file system does not know the flag, ENOSYS that the kernel lacks the call.
    // Any other error, EEXIST above all, is the real answer and goes to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // link also fails with EEXIST when the target exists, so both ways look alike to placeFresh.
    // Between link and unlink the file has two names, never none.
    if (link(from, to) != 0)
        return false;
    unlink(from);
    return true;
}

// Shared by every outbox of the program, so two of them never pick the
// same name in the same second.
std::atomic<unsigned> s_sequence{0};

bool StartsWith(const std::string& name, const char* prefix) {
    return name.compare(0, strlen(prefix), prefix) == 0;
}

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> SortedNames(const char* folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
const char* COutbox::JobName(const CStr& path) {
    const char* slash = strrchr(path.c_str(), '/');
    return slash ? slash + 1 : path.c_str();
}

// Moves the file in under a name of its own; errno tells why not.
bool COutbox::placeFresh(const char* from, const char* tail, CStr& placed) const {
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    // The time is read once before the loop, so the attempts differ only in the sequence number,
    // which runs from 0000 to 9999 and then starts again.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        placed.format("%s/%04d%02d%02d-%02d%02d%02d-%04u-%s", m_folder.c_str(), utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                      s_sequence.fetch_add(1) % 10000, tail);
        if (RenameNoReplace(from, placed.c_str())) {
            SyncFolder(m_folder.c_str());
            return true;
        }
        // Only a taken name is worth another number; a full disk or a missing permission would
        // fail the same way each time.
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Written under a name of its own in folder and synced; errno tells why not.
bool COutbox::writeMailAside(const char* folder, const CMailMessage& mail, CStr& partial) const {
    partial.format("%s/%sXXXXXX", folder, kPartialPrefix);
    const int fd = mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    int error = WriteWhole(fd, mail.message().data(), mail.message().length()) && fsync(fd) == 0
                    ? 0
                    : (errno ? errno : EIO);
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return true;
    unlink(partial.c_str());
    errno = error;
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
    CStr partial, path;
    if (!writeMailAside(m_folder.c_str(), mail, partial) ||
        !placeFresh(partial.c_str(), kMailTail, path)) {
        const int error = errno;
        unlink(partial.c_str());
        LogFailure("Mail could not be kept in %s and is lost: %s\n", m_folder.c_str(), error);
        return false;
    }
    CStr line;
    line.format("Mail kept as %s until it is sent\n", path.c_str());
    WriteLog(line.c_str());
    return true;
}

// The file is moved, not copied, so localPath must be on the same file system as the outbox. On
// failure it stays where it was and the caller still has it.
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

bool COutbox::openBundle(CStr& bundle) {
    if (!ensureFolder(m_folder))
        return false;
    bundle.format("%s/%sXXXXXX", m_folder.c_str(), kBundlePrefix);
    if (mkdtemp(bundle.data()))
        return true;
    LogFailure("An alarm's jobs cannot be made in %s: %s\n", m_folder.c_str(), errno);
    return false;
}

bool COutbox::bundleMail(const CStr& bundle, const CMailMessage& mail) {
    CStr partial, path;
    path.format("%s/%s", bundle.c_str(), kMailTail);
    if (writeMailAside(bundle.c_str(), mail, partial) && rename(partial.c_str(), path.c_str()) == 0)
        return true;
    const int error = errno;
    unlink(partial.c_str());
    LogFailure("Mail could not be kept in %s: %s\n", bundle.c_str(), error);
    return false;
}

bool COutbox::bundleUpload(const CStr& bundle, const char* path, const char* remoteName) {
    CStr placed;
    placed.format("%s/%s%s", bundle.c_str(), kFtpTail, remoteName);
    if (SyncFile(path) && rename(path, placed.c_str()) == 0)
        return true;
    CStr line;
    line.format("Archive %s could not be made an upload in %s: %s\n", path, bundle.c_str(),
                strerror(errno));
    WriteLog(line.c_str());
    return false;
}

bool COutbox::sealBundle(const CStr& bundle, int64_t eventId) {
    SyncFolder(bundle.c_str());
    CStr sealed;
    if (!placeFresh(bundle.c_str(), kEventTail, sealed)) {
        LogFailure("An alarm's jobs in %s cannot be moved into the outbox: %s\n", bundle.c_str(),
                   errno);
        return false;
    }
    unpackBundle(sealed, eventId);
    return true;
}

void COutbox::dropBundle(const CStr& bundle) {
    for (const std::string& name : SortedNames(bundle.c_str()))
        unlink((std::string(bundle.c_str()) + "/" + name).c_str());
    if (rmdir(bundle.c_str()) != 0)
        LogFailure("Outbox folder %s cannot be removed: %s\n", bundle.c_str(), errno);
}

// Each job moves out once: another thread unpacking the same bundle finds
// it gone. The mail goes first, as it was made first.
void COutbox::unpackBundle(const CStr& bundle, int64_t eventId) {
    std::vector<std::string> names = SortedNames(bundle.c_str());
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& name) { return name == kMailTail; });
    for (const std::string& name : names) {
        const bool mail = name == kMailTail;
        if (!mail && !StartsWith(name, kFtpTail))
            continue;
        const std::string from = std::string(bundle.c_str()) + "/" + name;
        CStr placed, line;
        const bool moved = placeFresh(from.c_str(), name.c_str(), placed);
        if (moved && eventId != 0)
            CEventRecord::JobQueued(
                eventId, mail ? CEventRecord::JobKind::Mail : CEventRecord::JobKind::Upload,
                JobName(placed));
        if (moved)
            line.format(mail ? "Mail kept as %s until it is sent\n"
                             : "Archive kept as %s until it is uploaded\n",
                        placed.c_str());
        else if (errno != ENOENT)
            line.format("Job %s cannot be moved into the outbox: %s\n", from.c_str(),
                        strerror(errno));
        if (!line.isEmpty())
            WriteLog(line.c_str());
    }
    // A file that is no job stays, said once where it failed to go.
    if (rmdir(bundle.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY)
        LogFailure("Outbox folder %s cannot be removed: %s\n", bundle.c_str(), errno);
}

void COutbox::unpackBundles() {
    for (const std::string& name : SortedNames(m_folder.c_str())) {
        if (KeptAt(name) >= 0 && name.substr(kPrefixLength) == kEventTail) {
            CStr path;
            path.format("%s/%s", m_folder.c_str(), name.c_str());
            unpackBundle(path, 0);
        }
    }
}

// A bundle is open for the length of one archive's making; one an hour old
// was left by a run that ended before its jobs were made. Its files stay
// for the operator.
void COutbox::reportUnsealed(const std::string& name, time_t now) {
    CStr path;
    path.format("%s/%s", m_folder.c_str(), name.c_str());
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || now - info.st_mtime < kLeftOverAge_s ||
        !m_reportedOld.insert(name).second)
        return;
    CStr line;
    line.format("An alarm's files in %s were left by a run that ended before its jobs were "
                "made; they are not sent\n",
                path.c_str());
    WriteLog(line.c_str());
    PostOperatorNotice(line.c_str());
}

std::vector<COutbox::Job> COutbox::due(time_t now) {
    unpackBundles();
    std::vector<Job> jobs;
    for (const std::string& name : SortedNames(m_folder.c_str())) {
        if (StartsWith(name, kPartialPrefix)) {
            removeIfLeftOver(name, now);
            continue;
        }
        if (StartsWith(name, kBundlePrefix)) {
            reportUnsealed(name, now);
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
                CEventRecord::JobChanged(name.c_str(), CEventRecord::JobState::GivenUp,
                                         "kept too long");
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
    // The name may be gone since the listing, when keepMail on another thread has just moved its
    // mail in; a failed stat is therefore no error. A younger file may still be being written.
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
    // A file that is already gone is as good as removed.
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
