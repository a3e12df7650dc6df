#pragma once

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
    // Why the last connect or folder change failed, as a log line.
    const CStr& lastError() const { return m_lastError; }
    // Streams the local file into the current remote folder under
    // remoteName, logging each step.
    bool upload(const char* localPath, const char* remoteName);

    void setPassive(bool passive) { m_passive = passive; }
    void setPort(int port) { m_port = port > 0 ? port : kDefaultPort; }
    void setReplyTimeout_ms(int timeout_ms) { m_replyTimeout_ms = timeout_ms; }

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
    Transfer* m_transfer = nullptr; // the upload in progress, for the callbacks
};
