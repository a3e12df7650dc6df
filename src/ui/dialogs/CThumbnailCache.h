#pragma once

#include <fx.h>

#include <map>
#include <string>

// Small pictures of alarm pictures, decoded once each and kept for the
// window's life (past kMaxKept they are dropped and made again as needed). A file that
// cannot be read gets the blank picture, and is not tried again.
class CThumbnailCache {
  public:
    static constexpr int kWidth = 48;
    static constexpr int kHeight = 36;
    static constexpr size_t kMaxKept = 600;

    explicit CThumbnailCache(FX::FXApp* app);
    ~CThumbnailCache();
    CThumbnailCache(const CThumbnailCache&) = delete;
    CThumbnailCache& operator=(const CThumbnailCache&) = delete;

    // The picture made before, or null.
    FX::FXIcon* find(const std::string& path) const;
    // Decodes the file now (the caller keeps to a few per turn of the loop).
    FX::FXIcon* make(const std::string& path);
    // Shown until a file's picture is made, and for files without one.
    FX::FXIcon* blank() const { return m_blank; }
    // Drops every picture not in use, when more than kMaxKept are kept; the
    // list that shows them must have let go of them first.
    void trim();
    size_t size() const { return m_icons.size(); }

  private:
    FX::FXIcon* decode(const std::string& path);

    FX::FXApp* m_app;
    FX::FXIcon* m_blank = nullptr;
    std::map<std::string, FX::FXIcon*> m_icons; // the user-interface thread only
};
