#include "UrlText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

bool AllDigits(const std::string& text, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (!isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return from < to;
}

// Where the user information of an address lies: [begin, at), with at the
// position of the '@' that ends it. That is the last '@' before the host,
// and the host ends at the first '/', '?' or '#' after it: so a password
// typed without percent-encoding may hold any of "/?#@:". When one of
// "/?#" comes before the '@', the '@' still belongs to the path or query
// if the user name (up to the first ':') holds one of "/?#[]" or the text
// after that ':' up to it is all digits (a port).
bool FindUserInfo(const std::string& url, size_t& begin, size_t& at) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return false;
    begin = scheme + 3;
    at = url.find('@', begin);
    if (at == std::string::npos)
        return false;
    const size_t hostEnd = url.find_first_of("/?#", at);
    at = url.rfind('@', hostEnd == std::string::npos ? hostEnd : hostEnd - 1);
    const size_t pathStart = url.find_first_of("/?#", begin);
    if (pathStart > at)
        return true;
    const size_t colon = url.find(':', begin);
    const size_t userEnd = std::min(colon, at);
    if (url.find_first_of("/?#[]", begin) < userEnd)
        return false;
    return !AllDigits(url, colon + 1, pathStart);
}

// The password inside the user information: [from, to), after its ':'.
bool FindPassword(const std::string& url, size_t& from, size_t& to) {
    size_t begin = 0, at = 0;
    if (!FindUserInfo(url, begin, at))
        return false;
    const size_t colon = url.find(':', begin);
    if (colon > at)
        return false;
    from = colon + 1;
    to = at;
    return true;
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
    size_t from = 0, to = 0;
    if (FindPassword(text, from, to))
        text.replace(from, to - from, "***");
    return CStr(text.c_str());
}

void SplitUrlPassword(const char* url, CStr& withoutPassword, CStr& password) {
    std::string text(url ? url : "");
    password = "";
    size_t from = 0, to = 0;
    if (FindPassword(text, from, to)) {
        password = PercentDecode(text.substr(from, to - from)).c_str();
        text.erase(from - 1, to - from + 1);
    }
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
    size_t from = 0, to = 0;
    if (FindPassword(text, from, to)) {
        text.erase(from - 1, to - from + 1);
        at = from - 1;
    }
    text.insert(at, ":" + PercentEncode(password));
    out = text.c_str();
    return true;
}

void BlankUrlPassword(char* text) {
    size_t from = 0, to = 0;
    if (text && FindPassword(text, from, to))
        memset(text + from, '*', to - from);
}
