/*
 * Drives one libcurl handle for the web tests and turns each answer into a Reply or a list of JPEG
 * strings. A request goes through prepare, which sets the options common to all, then send or
 * streamPictures adds its method and callbacks and runs the transfer. The callbacks append to
 * objects on the caller's stack, so these must live until curl_easy_perform returns. Options stay
 * on the handle between requests, as do the cookies, so each request sets again whatever an
 * earlier one may have changed. login must succeed before postWithToken has a token to send.
 */
#include "WebClient.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace {

// Returning the full size tells libcurl that every byte was taken; any other number would end the
// transfer with a write error.
size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// libcurl hands over one complete header line per call. The status line and the closing blank line
// have no colon and are passed over. "Content-Type: video/mp4\r\n" is stored as "content-type"
// with "video/mp4"; a repeated header keeps each of its values.
size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
    const std::string line(data, size * count);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        static_cast<std::multimap<std::string, std::string>*>(out)->emplace(name, value);
    }
    return size * count;
}

// The multipart stream's pictures, cut at each part's length.
struct Stream {
    std::string bytes;
    // Set by streamPictures before the transfer, as CollectStream compares against it from the
    // first chunk on.
    size_t wanted;
    std::vector<std::string> pictures;
    // Chunks from libcurl end anywhere, so a part is cut out only when its length line, the blank
    // line and all its bytes are there; otherwise the bytes wait for the next chunk. With the
    // blank line at 40 and a length of 500, the picture is bytes 44 to 543, and 544 bytes are
    // dropped. The loop goes on because one chunk may complete several parts.
    void take() {
        for (;;) {
            const size_t length = bytes.find("Content-Length: ");
            const size_t start = bytes.find("\r\n\r\n", length);
            if (length == std::string::npos || start == std::string::npos)
                return;
            // 16 is the length of "Content-Length: ", so the number starts right behind it; stoul
            // stops at the line's end.
            const size_t size = std::stoul(bytes.substr(length + 16));
            if (bytes.size() < start + 4 + size)
                return;
            pictures.push_back(bytes.substr(start + 4, size));
            bytes.erase(0, start + 4 + size);
        }
    }
};

size_t CollectStream(char* data, size_t size, size_t count, void* out) {
    Stream* stream = static_cast<Stream*>(out);
    stream->bytes.append(data, size * count);
    stream->take();
    // A live stream has no end of its own. Returning 0 makes libcurl break off the transfer once
    // enough pictures are in.
    return stream->pictures.size() >= stream->wanted ? 0 : size * count;
}

} // namespace

// The name must be given in lower case, as CollectHeader stores it. A missing header reads as an
// empty string.
std::string WebClient::Reply::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

WebClient::WebClient(std::string base, std::string caFile)
    : m_base(std::move(base)), m_caFile(std::move(caFile)), m_curl(curl_easy_init()) {
    // Setting this option switches on libcurl's cookie engine, so the session cookie of a login
    // goes out with later requests on this handle.
    curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, "");
}

WebClient::~WebClient() {
    curl_easy_cleanup(m_curl);
}

void WebClient::prepare(const std::string& path, const std::vector<std::string>& headers,
                        curl_slist*& list) {
    curl_easy_setopt(m_curl, CURLOPT_URL, (m_base + path).c_str());
    // Without this libcurl would fold "/../" out of the path before sending, and the path tests
    // would never reach the server with it.
    curl_easy_setopt(m_curl, CURLOPT_PATH_AS_IS, 1L);
    // Redirects are left unfollowed so that a test sees the 302 and its location.
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    if (!m_caFile.empty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_caFile.c_str());
    // A null here takes back an address set earlier, as the handle remembers it.
    curl_easy_setopt(m_curl, CURLOPT_INTERFACE, m_source.empty() ? nullptr : m_source.c_str());
    for (const std::string& header : headers)
        list = curl_slist_append(list, header.c_str());
    // libcurl keeps the pointer and does not copy the list, so the caller frees it only after the
    // transfer.
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, list);
}

WebClient::Reply WebClient::send(const std::string& method, const std::string& path,
                                 const std::string& body, const std::vector<std::string>& headers) {
    Reply reply;
    curl_slist* list = nullptr;
    prepare(path, headers, list);
    if (method == "POST") {
        curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
        // The body is not copied either; it stays valid because send's parameter outlives the
        // transfer.
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    } else {
        // Puts the handle back to GET after an earlier POST.
        curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &reply.headers);
    // On a failed or timed out transfer the status stays 0, which tests read as no answer.
    if (curl_easy_perform(m_curl) == CURLE_OK)
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle must let go of the list before it is freed, or it would keep a dangling pointer.
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    return reply;
}

WebClient::Reply WebClient::get(const std::string& path, const std::vector<std::string>& headers) {
    return send("GET", path, "", headers);
}

WebClient::Reply WebClient::post(const std::string& path, const std::string& body,
                                 const std::vector<std::string>& headers) {
    return send("POST", path, body, headers);
}

bool WebClient::login(const std::string& user, const std::string& password) {
    const Reply reply =
        post("/api/login", nlohmann::json{{"user", user}, {"password", password}}.dump());
    if (reply.status != 200)
        return false;
    const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
    m_token = body.value("token", "");
    return !m_token.empty();
}

WebClient::Reply WebClient::postWithToken(const std::string& path, const std::string& body) {
    return post(path, body, {"X-Ombrel-Token: " + m_token});
}

std::vector<std::string> WebClient::streamPictures(const std::string& path, size_t count,
                                                   long timeout_ms) {
    Stream stream;
    stream.wanted = count;
    curl_slist* list = nullptr;
    prepare(path, {}, list);
    curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    // Must come after prepare, which sets 20 s; the next prepare sets that again.
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CollectStream);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &stream);
    // An earlier send left the handle pointing at the headers of a Reply that is gone by now;
    // clearing both keeps this transfer from writing there.
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, nullptr);
    // The result is not looked at, since a stream that delivered enough pictures also ends as a
    // write error.
    curl_easy_perform(m_curl);
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    return stream.pictures;
}
