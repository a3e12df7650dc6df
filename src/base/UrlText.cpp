#include "UrlText.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Where the user information of an address lies: [begin, at), with at the
// position of its '@'. false when the address has none.
bool FindUserInfo(const std::string& url, size_t& begin, size_t& at) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return false;
    begin = scheme + 3;
    size_t end = url.find_first_of("/?#", begin);
    if (end == std::string::npos)
        end = url.size();
    at = url.rfind('@', end);
    return at != std::string::npos && at >= begin && at < end;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = HexDigitValue(text[i + 1]);
            int lo = HexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string PercentEncode(const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (isalnum(*p) || strchr("-._~", *p)) {
            out += static_cast<char>(*p);
        } else {
            out += '%';
            out += kHex[*p >> 4];
            out += kHex[*p & 15];
        }
    }
    return out;
}

} // namespace

CStr UrlForLog(const char* url) {
    std::string text(url ? url : "");
    size_t begin = 0, at = 0;
    if (!FindUserInfo(text, begin, at))
        return CStr(text.c_str());
    size_t colon = text.find(':', begin);
    if (colon == std::string::npos || colon > at)
        return CStr(text.c_str());
    text.replace(colon + 1, at - colon - 1, "***");
    return CStr(text.c_str());
}

void SplitUrlPassword(const char* url, CStr& withoutPassword, CStr& password) {
    std::string text(url ? url : "");
    password = "";
    size_t begin = 0, at = 0;
    size_t colon = std::string::npos;
    if (FindUserInfo(text, begin, at))
        colon = text.find(':', begin);
    if (colon == std::string::npos || colon > at) {
        withoutPassword = text.c_str();
        return;
    }
    password = PercentDecode(text.substr(colon + 1, at - colon - 1)).c_str();
    text.erase(colon, at - colon);
    withoutPassword = text.c_str();
}

bool UrlWithPassword(const char* url, const char* password, CStr& out) {
    std::string text(url ? url : "");
    out = text.c_str();
    if (!password || !*password)
        return true;
    size_t begin = 0, at = 0;
    if (!FindUserInfo(text, begin, at) || at == begin)
        return false;
    size_t colon = text.find(':', begin);
    if (colon != std::string::npos && colon < at)
        text.erase(colon, at - colon);
    at = text.find('@', begin);
    text.insert(at, ":" + PercentEncode(password));
    out = text.c_str();
    return true;
}

void BlankUrlPassword(char* text) {
    if (!text)
        return;
    const std::string url(text);
    size_t begin = 0, at = 0;
    if (!FindUserInfo(url, begin, at))
        return;
    const size_t colon = url.find(':', begin);
    if (colon == std::string::npos || colon > at)
        return;
    memset(text + colon + 1, '*', at - colon - 1);
}
