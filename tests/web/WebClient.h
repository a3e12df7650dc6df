#pragma once

#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

// A browser-like client of the web page over libcurl: it keeps its cookies
// between requests and sends paths exactly as given.
class WebClient {
  public:
    struct Reply {
        long status = 0; // 0: no answer
        std::string body;
        std::multimap<std::string, std::string> headers; // names in lower case
        std::string header(const std::string& name) const;
    };

    explicit WebClient(std::string base, std::string caFile = std::string());
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    Reply get(const std::string& path, const std::vector<std::string>& headers = {});
    Reply post(const std::string& path, const std::string& body,
               const std::vector<std::string>& headers = {});
    // Logs in and keeps the token for postWithToken; false on any refusal.
    bool login(const std::string& user, const std::string& password);
    Reply postWithToken(const std::string& path, const std::string& body);
    // The source address of the connections (another loopback address).
    void setSource(const std::string& address) { m_source = address; }
    // A live picture stream read until count pictures came (or timeout_ms).
    std::vector<std::string> streamPictures(const std::string& path, size_t count, long timeout_ms);
    const std::string& token() const { return m_token; }

  private:
    Reply send(const std::string& method, const std::string& path, const std::string& body,
               const std::vector<std::string>& headers);
    void prepare(const std::string& path, const std::vector<std::string>& headers,
                 curl_slist*& list);

    std::string m_base;
    std::string m_caFile;
    std::string m_source;
    std::string m_token;
    CURL* m_curl;
};
