#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/CStr.h"

typedef void CURL;

// libcurl's CURL_ERROR_SIZE.
constexpr int CURL_ERROR_SIZE_BYTES = 256;

// Stores files on an FTP server in binary mode through one reused libcurl
// handle (the "service"). Transfers are active by default, passive on request
// for servers behind NAT. Runs on the delivery worker's thread only.
class CFtpClient {
  public:
    static constexpr int kDefaultPort = 21;
    // How long the server may keep us waiting for a reply or for data.
    static constexpr int kReplyTimeout_ms = 30000;

    CFtpClient();
    CFtpClient(const CFtpClient&) = delete;
    CFtpClient& operator=(const CFtpClient&) = delete;
    virtual ~CFtpClient();

    // Logs in; any earlier connection is dropped. False when the server
    // cannot be reached or refuses the login (lastError() says why).
    bool connect(const char* server, const char* user, const char* password);
    bool setRemoteDir(const char* folder);
    // Why the last connect, folder change or upload failed, as a log line.
    const CStr& lastError() const { return m_lastError; }
    // After a failed connect or upload: the server answered with a
    // permanent refusal (5xx, such as 530 login incorrect or 550 no
    // permission), so trying again as it is cannot help.
    bool refusedForGood() const { return m_refusedForGood; }
    // Streams the local file into the current remote folder under
    // remoteName, logging each step.
    bool upload(const char* localPath, const char* remoteName);

    void setPassive(bool passive) { m_passive = passive; }
    void setPort(int port) { m_port = port > 0 ? port : kDefaultPort; }
    void setReplyTimeout_ms(int timeout_ms) { m_replyTimeout_ms = timeout_ms; }
    // Once the flag reads 1, the call under way ends within about a second
    // and fails. Set before use; the flag outlives the client.
    void setStopFlag(const std::atomic<int>* stop) { m_stop = stop; }

  private:
    struct Transfer;

    bool openService();
    void closeConnection();
    void prepare(bool freshConnection, bool lastOfJob);
    int perform(const char* pathPart);
    void keepFailure(const char* what, int code);
    void logCurlFailure(const char* what, int code);
    CStr url(const char* pathPart) const;
    bool transmit(FILE* file, int64_t size, const char* localPath, const char* remoteName);

    static size_t readChunk(char* buffer, size_t size, size_t count, void* transfer);
    static int watchProgress(void* client, int64_t, int64_t, int64_t, int64_t);
    void noteReply(int type, const char* data, size_t size);
    static int watchDialogue(CURL* handle, int type, char* data, size_t size, void* transfer);

    CURL* m_service = nullptr;
    bool m_connected = false;
    CStr m_server;
    CStr m_user;
    CStr m_password;
    CStr m_remoteDir; // escaped, with trailing '/', empty for the login folder
    int m_port = kDefaultPort;
    bool m_passive = false;
    int m_replyTimeout_ms = kReplyTimeout_ms;
    char m_error[CURL_ERROR_SIZE_BYTES] = {};
    CStr m_lastError;
    bool m_refusedForGood = false;
    int m_lastReply = 0;     // the current request's last final reply code
    bool m_quitSent = false; // the current request said QUIT: replies no longer count
    const std::atomic<int>* m_stop = nullptr; // set before use, then only read
    Transfer* m_transfer = nullptr;           // the upload in progress, for the callbacks
};
