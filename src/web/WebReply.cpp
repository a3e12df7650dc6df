#include "WebReply.h"

#include <httplib.h>

#include <cerrno>
#include <cstdlib>

void JsonReply(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json");
}

void ErrorReply(httplib::Response& res, int status, const char* text) {
    JsonReply(res, status, nlohmann::json{{"error", text}});
}

bool JsonBody(const httplib::Request& req, httplib::Response& res, nlohmann::json& body) {
    body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_object())
        return true;
    ErrorReply(res, 400, "the body is not a JSON object");
    return false;
}

bool MatchedNumber(const std::ssub_match& text, int64_t& number) {
    const std::string digits = text.str();
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = std::strtoll(digits.c_str(), nullptr, 10);
    return true;
}
