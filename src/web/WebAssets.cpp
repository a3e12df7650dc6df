#include "WebAssets.h"

#include <cstring>

namespace {

// Stands in until the pages are built into the program: "/" and the login
// page answer, and say what the JSON interface is.
constexpr char kPlaceholder[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width\"><title>Ombrel</title></head>"
    "<body><h1>Ombrel</h1><p>The JSON interface is under /api/.</p></body></html>\n";

const WebAsset kAssets[] = {
    {"/", "text/html; charset=utf-8", reinterpret_cast<const unsigned char*>(kPlaceholder),
     sizeof kPlaceholder - 1, true},
    {kWebLoginPage, "text/html; charset=utf-8",
     reinterpret_cast<const unsigned char*>(kPlaceholder), sizeof kPlaceholder - 1, true},
};

} // namespace

const WebAsset* FindWebAsset(const std::string& path) {
    for (const WebAsset& asset : kAssets)
        if (path == asset.path)
            return &asset;
    return nullptr;
}
