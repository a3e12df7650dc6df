/*
 * Turns a camera frame into rows of toolkit colours and writes such a picture to disk in one of
 * seven formats. ConvertFrame checks and unpacks the frame into a FramePicture; SavePicture
 * encodes that through CBlockStream into a CByteBuffer and gives the finished bytes to
 * ReplaceFile. The two steps share no state, so one converted picture can be saved more than once.
 */
#include "FrameImage.h"

#include <FXBMPImage.h>
#include <FXGIFImage.h>
#include <FXJPGImage.h>
#include <FXPCXImage.h>
#include <FXPNGImage.h>
#include <FXTGAImage.h>
#include <FXXPMImage.h>
#include <fx.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/CByteBuffer.h"
#include "base/CStr.h"
#include "base/Log.h"
#include "capture/CVideoFrame.h"
#include "settings/FileReplace.h"

using namespace FX;

namespace {

constexpr int kJpegQuality = 100;

bool WritePicture(FXStream& stream, const FramePicture& picture, PictureType type) {
    const FXColor* data = picture.pixels.data();
    const int w = picture.width, h = picture.height;
    switch (type) {
    case PictureType::Jpeg:
        return fxsaveJPG(stream, data, w, h, kJpegQuality);
    case PictureType::Bmp:
        return fxsaveBMP(stream, data, w, h);
    case PictureType::Pcx:
        return fxsavePCX(stream, data, w, h);
    case PictureType::Gif:
        return fxsaveGIF(stream, data, w, h);
    case PictureType::Tga:
        return fxsaveTGA(stream, data, w, h);
    case PictureType::Xpm: {
        // The XPM writer marks pixels without alpha as "None".
        std::vector<FXColor> marked(picture.pixels);
        // Alpha is ignored and all three colours must be 192, so (192, 192, 191) stays opaque. The
        // picture is const, hence the copy.
        for (FXColor& pixel : marked)
            if (FXREDVAL(pixel) == FXREDVAL(kXpmTransparent) &&
                FXGREENVAL(pixel) == FXGREENVAL(kXpmTransparent) &&
                FXBLUEVAL(pixel) == FXBLUEVAL(kXpmTransparent))
                pixel = FXRGBA(FXREDVAL(pixel), FXGREENVAL(pixel), FXBLUEVAL(pixel), 0);
        return fxsaveXPM(stream, marked.data(), w, h);
    }
    case PictureType::Png:
        return fxsavePNG(stream, data, w, h);
    }
    return false;
}

// A save stream that hands each filled block to a byte buffer, so that a
// picture grows by blocks: the toolkit's memory stream grows byte by byte.
class CBlockStream : public FXStream {
  public:
    static constexpr FXuval kBlockBytes = 65536;
    explicit CBlockStream(CByteBuffer& out) : m_out(out) {}
    bool open() { return FXStream::open(FXStreamSave, kBlockBytes, nullptr); }
    // Until now only full blocks were handed over, so the remainder must go out before the base
    // class lets go of the buffer.
    bool close() override {
        writeBuffer(0);
        return FXStream::close();
    }

  protected:
    // The bytes from rdptr to wrptr are those not yet handed on. A failed append sets the stream's
    // code, which makes close() return false later; the block is emptied even then, so the writer
    // still has room.
    FXuval writeBuffer(FXuval) override {
        const FXlong filled = wrptr - rdptr;
        if (code == FXStreamOK && filled > 0 &&
            m_out.append(rdptr, static_cast<int32_t>(filled)) == 0)
            code = FXStreamAlloc;
        rdptr = wrptr = begptr;
        return endptr - wrptr;
    }

  private:
    CByteBuffer& m_out;
};

bool EncodePicture(const FramePicture& picture, PictureType type, CByteBuffer& out) {
    CBlockStream stream(out);
    if (!stream.open())
        return false;
    const bool encoded = WritePicture(stream, picture, type);
    // close() comes first: it hands over the last block, which the length test counts, and it must
    // run even when encoding failed.
    return stream.close() && encoded && out.length() > 0;
}

void LogSaveFailure(const char* path, const char* reason) {
    CStr line;
    line.format("Failed to save picture %s: %s", path, reason);
    WriteLog(line.c_str());
}

} // namespace

bool ConvertFrame(const CVideoFrame& frame, FramePicture& out) {
    const BITMAPINFOHEADER& header = frame.header;
    const int width = header.biWidth;
    const bool topDown = header.biHeight < 0;
    const int height = topDown ? -header.biHeight : header.biHeight;
    if (header.biBitCount != 24 || width <= 0 || height <= 0)
        return false;
    // Rows are padded up to a multiple of 4 bytes: a width of 5 gives 15 bytes of colour and a
    // stride of 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    // A negative length is refused before the cast, which would turn it into a huge size.
    if (frame.pixels.length() < 0 || static_cast<size_t>(frame.pixels.length()) < stride * height)
        return false;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    const uint8_t* bytes = frame.pixels.data();
    FXColor* dest = out.pixels.data();
    for (int y = 0; y < height; ++y) {
        // The output starts with the top row, so a bottom-up frame of 480 rows is read from row
        // 479 down to 0.
        const uint8_t* row = bytes + stride * (topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x, row += 3)
            *dest++ = FXRGB(row[2], row[1], row[0]);
    }
    return true;
}

// The whole file is made in memory first, so that a full disk never leaves
// a picture cut short under its real name.
bool SavePicture(const FramePicture& picture, PictureType type, const char* path) {
    if (picture.width <= 0 || picture.height <= 0 || !path || !*path) {
        LogSaveFailure(path ? path : "", "empty picture or name");
        return false;
    }
    CByteBuffer bytes;
    if (!EncodePicture(picture, type, bytes)) {
        LogSaveFailure(path, "the image writer failed");
        return false;
    }
    // Cleared so that an errno left by an earlier call is not logged as the reason for this
    // failure.
    errno = 0;
    if (!ReplaceFile(path, bytes, 0)) {
        LogSaveFailure(path, errno ? strerror(errno) : "it cannot be written");
        return false;
    }
    return true;
}
