#include "CFtpClient.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/Log.h"
#include "settings/SettingsSchema.h"

// Lives on transmit's stack for one upload: readChunk sets readFailed, watchDialogue sets storSent
// and created, and transmit reads them once perform has returned.
struct CFtpClient::Transfer {
    FILE* file = nullptr;
    bool readFailed = false;
    // Without this mark a 1xx reply to an earlier command would pass for the opening of the file.
    bool storSent = false;
    bool created = false; // the server opened the remote file
};

// libcurl may write that many bytes into m_error. The header gives the number itself to do without
// curl.h, so a difference has to stop the build.
static_assert(CURL_ERROR_SIZE_BYTES == CURL_ERROR_SIZE, "libcurl's error text size");

namespace {

// libcurl's global state is set up once, before any handle exists.
void InitCurlOnce() {
    static std::once_flag once;
    // Clients constructed at the same time on several threads wait here until the first one has
    // finished the setup.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHostName(const char* name) {
    // The name goes into the URL unescaped, so characters with a meaning there, such as '/', '@'
    // or ':', must not pass. This also turns away a name with a port attached.
    if (!name || !*name || strlen(name) > 253)
        return false;
    for (const char* p = name; *p; ++p) {
        // isalnum is undefined for negative values, which a plain char above 0x7f can have.
        if (!isalnum(static_cast<unsigned char>(*p)) && !strchr(".-_", *p))
            return false;
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Texts that go into FTP commands: a line break would start a command of its own.
bool IsCommandSafe(const char* text) {
    // Null passes, because user and password may be absent; tabs and other control characters fail
    // like line breaks, while bytes from 0x80 up pass.
    for (const char* p = text; p && *p; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
            return false;
    }
    return true;
}

void LogText(const char* format, const char* text) {
    CStr line;
    line.format(format, text);
    WriteLog(line.c_str());
}

// A folder for the URL path: each part escaped, an absolute folder kept absolute.
CStr EscapedFolder(CURL* handle, const char* folder) {
    // libcurl takes each part of the URL path as one folder step from the login folder. "/data/in"
    // starts as "%2F", its empty first part is skipped, and the result is "%2Fdata/in/".
    CStr path(*folder == '/' ? "%2F" : "");
    const char* part = folder;
    while (*part) {
        const char* end = strchr(part, '/');
        const size_t length = end ? static_cast<size_t>(end - part) : strlen(part);
        // curl_easy_escape takes length 0 as "measure the text yourself", so the empty part of a
        // double slash would pull in the whole rest of the folder.
        if (length > 0) {
            char* escaped = curl_easy_escape(handle, part, static_cast<int>(length));
            path.append(escaped);
            path.append("/");
            curl_free(escaped);
        }
        part += length + (end ? 1 : 0);
    }
    return path;
}

} // namespace

CFtpClient::CFtpClient() {
    InitCurlOnce();
}

CFtpClient::~CFtpClient() {
    // Closing the kept connection can still call back into this object, so it happens while the
    // members are intact.
    if (m_service)
        curl_easy_cleanup(m_service);
    if (m_password.data())
        memset(m_password.data(), 0, static_cast<size_t>(m_password.length()));
}

bool CFtpClient::openService() {
    if (!m_service)
        m_service = curl_easy_init();
    if (!m_service)
        WriteLog("FTP service cannot start: libcurl has no handle\n");
    return m_service != nullptr;
}

// Changes only this object's notes; the network connection stays with libcurl until connect's next
// request asks for a fresh one.
void CFtpClient::closeConnection() {
    m_connected = false;
    m_remoteDir = "";
}

bool CFtpClient::connect(const char* server, const char* user, const char* password) {
    m_lastError = "";
    m_refusedForGood = false;
    if (!openService())
        return false;
    closeConnection();
    // The port is FTP_PORT's: the server text is never taken apart.
    if (ServerNamesPort(server)) {
        m_lastError.format("FTP server name %s holds a port; the port goes in FTP_PORT\n", server);
        return false;
    }
    if (!IsHostName(server)) {
        m_lastError = "FTP server name is no host name\n";
        return false;
    }
    if (!IsCommandSafe(user) || !IsCommandSafe(password)) {
        m_lastError = "FTP user name or password holds a line break\n";
        return false;
    }
    m_server = server;
    m_user = user ? user : "";
    m_password = password ? password : "";
    prepare(true, false);
    curl_easy_setopt(m_service, CURLOPT_NOBODY, 1L);
    const int code = perform("");
    m_connected = code == CURLE_OK;

    if (!m_connected)
        keepFailure("FTP login", code);
    return m_connected;
}

bool CFtpClient::setRemoteDir(const char* folder) {
    if (!m_service || !m_connected)
        return false;
    if (!folder || !*folder || !IsCommandSafe(folder))
        return false;
    // The folder replaces the current one and counts from the login folder: "a" and then "b" leads
    // to "b/", not to "a/b/".
    const CStr path = EscapedFolder(m_service, folder);
    prepare(false, false);
    curl_easy_setopt(m_service, CURLOPT_NOBODY, 1L);
    const int code = perform(path.c_str());
    if (code != CURLE_OK) {
        keepFailure("FTP folder change", code);
        return false;
    }
    // Set only after the server accepted the folder, so after a failed change uploads still go to
    // the former one.
    m_remoteDir = path;
    return true;
}

bool CFtpClient::upload(const char* localPath, const char* remoteName) {
    m_refusedForGood = false;
    if (!m_service || !m_connected)
        return false;
    if (!remoteName || !*remoteName || strchr(remoteName, '/') || !IsCommandSafe(remoteName)) {
        LogText("FTP create remote file %s failed", IsCommandSafe(remoteName) ? remoteName : "?");
        return false;
    }
    // The local file is opened first: a file that cannot be read leaves no
    // empty file behind on the server.
    FILE* file = fopen(localPath, "rb");
    struct stat info;
    // On Linux fopen also opens a folder for reading, so the file type has to be checked before
    // anything is sent.
    if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        // Read before fclose, which may change errno; EISDIR serves when the file opened but errno
        // is 0.
        const int error = file ? (errno ? errno : EISDIR) : errno;
        if (file)
            fclose(file);
        LogText("FTP read local file %s failed.", localPath);
        LogText("FTP local file: %s\n", strerror(error));
        return false;
    }
    const bool sent = transmit(file, static_cast<int64_t>(info.st_size), localPath, remoteName);
    fclose(file);
    return sent;
}

// The caller opens and closes the file; size is its length at opening, against which the bytes
// sent are checked at the end.
bool CFtpClient::transmit(FILE* file, int64_t size, const char* localPath, const char* remoteName) {
    char* escapedName = curl_easy_escape(m_service, remoteName, 0);
    CStr path(m_remoteDir.c_str());
    path.append(escapedName);
    curl_free(escapedName);

    Transfer transfer;
    transfer.file = file;
    // Points into this stack frame, so it must be null again before the return, or a later
    // callback would write to dead memory.
    m_transfer = &transfer;
    prepare(false, true);
    curl_easy_setopt(m_service, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_service, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(m_service, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(m_service, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    const int code = perform(path.c_str());
    m_transfer = nullptr;
    curl_off_t uploaded = 0;
    curl_easy_getinfo(m_service, CURLINFO_SIZE_UPLOAD_T, &uploaded);

    LogText(transfer.created ? "FTP create remote file %s succeeded"
                             : "FTP create remote file %s failed",
            remoteName);
    if (!transfer.created) {
        logCurlFailure("FTP store", code);
        return false;
    }
    LogText(transfer.readFailed ? "FTP read local file %s failed."
                                : "FTP read local file %s succeeded.",
            localPath);
    // An OK from libcurl is not enough: with size 1000 and 900 bytes counted the upload has
    // failed. An empty file passes with 0 equal to 0.
    const bool sent = code == CURLE_OK && !transfer.readFailed && uploaded == size;
    WriteLog(sent ? "FTP transmit file succeeded." : "FTP transmit file failed.");
    if (!sent)
        logCurlFailure("FTP transfer", code);
    return sent;
}

void CFtpClient::prepare(bool freshConnection, bool lastOfJob) {
    CURL* h = m_service;
    // The reset drops every option of the previous request, such as NOBODY or UPLOAD, but keeps
    // the open connection. Callers therefore set their own options after prepare, never before it.
    curl_easy_reset(h);
    // Keeps libcurl from using signals for timeouts, which do not suit a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "OMBRELFTP");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_PORT, static_cast<long>(m_port));
    curl_easy_setopt(h, CURLOPT_USERNAME, m_user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, m_password.c_str());
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h, CURLOPT_FTPPORT, m_passive ? nullptr : "-");
    // Each job logs in anew and its connection ends with it: libcurl cannot
    // open an active data connection on a control connection kept from an
    // earlier job.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, freshConnection ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, lastOfJob ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_replyTimeout_ms));
    // Whole seconds, rounded up: 30000 ms gives 30 and 200 ms gives 1. Rounding down would give 0,
    // which does not mean a short limit to libcurl.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((m_replyTimeout_ms + 999) / 1000));
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(m_replyTimeout_ms));
    // A transfer that stalls for the reply limit is given up.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((m_replyTimeout_ms + 999) / 1000));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_error);
    // libcurl calls the debug function only in verbose mode; without it no reply would be noted
    // and each upload would count as not created.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, watchDialogue);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    // Called about once a second even while the server is silent: the
    // way a stop reaches a stalled job.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watchProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // These belong to one request; left over, they would make keepFailure judge this request by
    // the previous one's answer.
    m_error[0] = '\0';
    m_lastReply = 0;
    m_quitSent = false;
}

int CFtpClient::perform(const char* pathPart) {
    const CStr address = url(pathPart);
    curl_easy_setopt(m_service, CURLOPT_URL, address.c_str());
    return static_cast<int>(curl_easy_perform(m_service));
}

CStr CFtpClient::url(const char* pathPart) const {
    CStr address;
    address.format("ftp://%s/%s", m_server.c_str(), pathPart);
    return address;
}

void CFtpClient::keepFailure(const char* what, int code) {
    // A stop or a timeout counts as passing even when a 5xx reply came before it. Otherwise 530 is
    // a refusal for good, while 421 is not.
    m_refusedForGood = code != CURLE_ABORTED_BY_CALLBACK && code != CURLE_OPERATION_TIMEDOUT &&
                       m_lastReply >= 500 && m_lastReply <= 599;
    m_lastError.format("%s failed: %s\n", what,
                       m_error[0] ? m_error : curl_easy_strerror(static_cast<CURLcode>(code)));
}

void CFtpClient::logCurlFailure(const char* what, int code) {
    keepFailure(what, code);
    WriteLog(m_lastError.c_str());
}

size_t CFtpClient::readChunk(char* buffer, size_t size, size_t count, void* raw) {
    Transfer* transfer = static_cast<Transfer*>(raw);
    const size_t n = fread(buffer, 1, size * count, transfer->file);
    // Returning 0 means end of file to libcurl, so a read error needs its own answer or the file
    // would seem to end there.
    if (n == 0 && ferror(transfer->file)) {
        transfer->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return n;
}

// The server's last final reply before our QUIT (whose 221 says nothing
// about the job).
void CFtpClient::noteReply(int type, const char* data, size_t size) {
    // The data has no closing zero, hence the size checks. "550 " gives 5 * 100 + 5 * 10 + 0 =
    // 550, while "550-" is a line of a longer reply and is passed over.
    if (type == CURLINFO_HEADER_OUT && size >= 4 && strncmp(data, "QUIT", 4) == 0)
        m_quitSent = true;
    else if (type == CURLINFO_HEADER_IN && !m_quitSent && size >= 4 && IsDigit(data[0]) &&
             IsDigit(data[1]) && IsDigit(data[2]) && data[3] == ' ')
        m_lastReply = (data[0] - '0') * 100 + (data[1] - '0') * 10 + (data[2] - '0');
}

int CFtpClient::watchProgress(void* raw, int64_t, int64_t, int64_t, int64_t) {
    const std::atomic<int>* stop = static_cast<CFtpClient*>(raw)->m_stop;
    // A result other than 0 makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which keepFailure
    // does not take for a refusal.
    return stop && stop->load() == 1 ? 1 : 0;
}

// Sees the commands and replies (never logged: they carry the password)
// to learn whether the server opened the remote file.
int CFtpClient::watchDialogue(CURL*, int type, char* data, size_t size, void* raw) {
    CFtpClient* client = static_cast<CFtpClient*>(raw);
    // Comes before the test for an upload, because login and folder change need the reply code
    // too.
    client->noteReply(type, data, size);
    Transfer* transfer = client->m_transfer;
    if (!transfer)
        return 0;
    if (type == CURLINFO_HEADER_OUT && size >= 5 && strncmp(data, "STOR ", 5) == 0)
        transfer->storSent = true;
    else if (type == CURLINFO_HEADER_IN && transfer->storSent && size >= 1 && data[0] == '1')
        transfer->created = true;
    return 0;
}
