#pragma once

#include <cstddef>
#include <string>

// The files of the web page, built into the program. A page's address is
// its path ("/", "/login.html", "/app.js"); nothing is read from disk.
struct WebAsset {
    const char* path;
    const char* contentType;
    const unsigned char* data;
    size_t size;
    // Reachable without a login: the login page and what it loads.
    bool open;
};

// Where a request without a login is sent for a page.
constexpr const char* kWebLoginPage = "/login.html";

// The asset at that path; null when there is none.
const WebAsset* FindWebAsset(const std::string& path);
