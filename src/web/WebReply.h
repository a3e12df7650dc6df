#pragma once

#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "CWebSessions.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// A request that passed the router's check, with what its route matched.
struct WebRequest {
    const httplib::Request& http;
    const CWebSessions::Login* login; // null only on the routes open to all
    std::smatch match;                // of the path; match[1] the first number
};

void JsonReply(httplib::Response& res, int status, const nlohmann::json& body);
// {"error": text} with the status.
void ErrorReply(httplib::Response& res, int status, const char* text);
// The request's JSON object; false (400 answered) for anything else.
bool JsonBody(const httplib::Request& req, httplib::Response& res, nlohmann::json& body);
// The match as a non-negative number; false for anything else or one too large.
bool MatchedNumber(const std::ssub_match& text, int64_t& number);
