#include "WebAssets.h"

namespace {

// kAssets: the files of src/web/page, made into a table at build time.
#include "WebPageFiles.inc"

} // namespace

const WebAsset* FindWebAsset(const std::string& path) {
    for (const WebAsset& asset : kAssets)
        if (path == asset.path)
            return &asset;
    return nullptr;
}
