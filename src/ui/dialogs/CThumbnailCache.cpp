#include "CThumbnailCache.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <FXJPGImage.h>
#include <FXPNGImage.h>

#include "base/Log.h"

using namespace FX;

namespace {

constexpr FXColor kBlankColour = FXRGB(96, 104, 118);

// The toolkit's reader for the picture types the alarm writes.
std::unique_ptr<FXImage> ReaderFor(FXApp* app, const std::string& path) {
    std::string type = path.substr(path.find_last_of('.') + 1);
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    if (type == "jpg" || type == "jpeg")
        return std::make_unique<FXJPGImage>(app);
    if (type == "bmp")
        return std::make_unique<FXBMPImage>(app);
    if (type == "png")
        return std::make_unique<FXPNGImage>(app);
    if (type == "gif")
        return std::make_unique<FXGIFImage>(app);
    if (type == "pcx")
        return std::make_unique<FXPCXImage>(app);
    if (type == "tga")
        return std::make_unique<FXTGAImage>(app);
    if (type == "xpm")
        return std::make_unique<FXXPMImage>(app);
    return nullptr;
}

FXIcon* NewIcon(FXApp* app) {
    FXIcon* icon = new FXIcon(app, nullptr, 0, IMAGE_OWNED | IMAGE_OPAQUE | IMAGE_KEEP,
                              CThumbnailCache::kWidth, CThumbnailCache::kHeight);
    std::fill_n(icon->getData(), CThumbnailCache::kWidth * CThumbnailCache::kHeight, kBlankColour);
    return icon;
}

} // namespace

CThumbnailCache::CThumbnailCache(FXApp* app) : m_app(app), m_blank(NewIcon(app)) {
    m_blank->create();
}

CThumbnailCache::~CThumbnailCache() {
    for (auto& kept : m_icons)
        if (kept.second != m_blank)
            delete kept.second;
    delete m_blank;
}

FXIcon* CThumbnailCache::find(const std::string& path) const {
    const auto kept = m_icons.find(path);
    return kept == m_icons.end() ? nullptr : kept->second;
}

FXIcon* CThumbnailCache::make(const std::string& path) {
    if (FXIcon* kept = find(path))
        return kept;
    FXIcon* icon = decode(path);
    m_icons[path] = icon ? icon : m_blank;
    return m_icons[path];
}

// The picture fitted into the small one in its proportions, on the blank.
FXIcon* CThumbnailCache::decode(const std::string& path) {
    std::unique_ptr<FXImage> reader = ReaderFor(m_app, path);
    FXFileStream stream;
    if (!reader || !stream.open(path.c_str(), FXStreamLoad))
        return nullptr;
    if (!reader->loadPixels(stream) || reader->getWidth() < 1 || reader->getHeight() < 1) {
        WriteLog(("Events: the picture " + path + " cannot be read").c_str());
        return nullptr;
    }
    const int w = reader->getWidth(), h = reader->getHeight();
    const int fitW = w * kHeight > h * kWidth ? kWidth : std::max(1, w * kHeight / h);
    const int fitH = w * kHeight > h * kWidth ? std::max(1, h * kWidth / w) : kHeight;
    reader->scale(fitW, fitH, 1);
    FXIcon* icon = NewIcon(m_app);
    const int left = (kWidth - fitW) / 2, top = (kHeight - fitH) / 2;
    for (int y = 0; y < fitH; ++y)
        std::copy_n(reader->getData() + y * fitW, fitW,
                    icon->getData() + (top + y) * kWidth + left);
    icon->create();
    return icon;
}

void CThumbnailCache::trim() {
    if (m_icons.size() <= kMaxKept)
        return;
    for (auto& kept : m_icons)
        if (kept.second != m_blank)
            delete kept.second;
    m_icons.clear();
}
