/*
 * Encodes BGR frames and YUV planes to JPEG in memory and re-encodes existing JPEGs at a smaller
 * size. Both encoders go through Compress, which owns the library's call order and its error exit,
 * while the callers supply the picture's description and its samples. ShrinkJpeg decodes into a
 * packed top-down buffer and then joins the same path through EncodeRows. No state is kept between
 * calls.
 */
#include "JpegCoding.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "capture/CaptureTypes.h"

namespace {

// The library's errors jump back here instead of ending the process.
struct JumpingErrors {
    // Must stay the first member: the library only knows the address of manager, and JumpBack
    // casts it back to the whole struct.
    jpeg_error_mgr manager;
    jmp_buf back;
};

// The library requires that error_exit does not return; the value 1 makes setjmp take its failure
// branch.
void JumpBack(j_common_ptr info) {
    longjmp(reinterpret_cast<JumpingErrors*>(info->err)->back, 1);
}

// One picture through the compressor: set sets its size and colours, feed
// hands over its samples.
template <typename Set, typename Feed>
bool Compress(int quality_pct, std::vector<uint8_t>& jpeg, Set set, Feed feed) {
    jpeg_compress_struct cinfo;
    JumpingErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    // Set after jpeg_std_error, which fills in the whole manager and would put the exiting handler
    // back.
    errors.manager.error_exit = JumpBack;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Armed before the first library call that can fail, so an error in creation, set or feed also
    // lands here. The caller's jpeg is assigned only after success and keeps its old contents on
    // failure.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&cinfo);
        free(out);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &outSize);
    set(cinfo);
    // Chooses the JPEG's colour space and sampling from in_color_space, so set has to run first.
    // It also resets dct_method and raw_data_in, which is why those are assigned afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality_pct, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    // YCbCr input comes only from EncodeJpegPlanes, whose feed uses jpeg_write_raw_data; BGR input
    // goes through jpeg_write_scanlines. The flag must match the call that feed makes.
    cinfo.raw_data_in = cinfo.in_color_space == JCS_YCbCr;
    jpeg_start_compress(&cinfo, TRUE);
    feed(cinfo);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    jpeg.assign(out, out + outSize);
    // The library allocated this buffer with malloc because out was null at jpeg_mem_dest, and
    // destroying the compressor does not release it.
    free(out);
    return true;
}

// Encodes rows given top first from pixels, each stride bytes apart and
// going downwards by step (negative for a bottom-up frame).
bool EncodeRows(const uint8_t* top, int32_t width, int32_t height, long step, int quality_pct,
                std::vector<uint8_t>& jpeg) {
    const auto set = [&](jpeg_compress_struct& cinfo) {
        cinfo.image_width = static_cast<JDIMENSION>(width);
        cinfo.image_height = static_cast<JDIMENSION>(height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_EXT_BGR;
    };
    const auto feed = [&](jpeg_compress_struct& cinfo) {
        // The library advances next_scanline with each row written, so it serves as both loop
        // counter and row index.
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row =
                const_cast<uint8_t*>(top + step * static_cast<long>(cinfo.next_scanline));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    };
    return Compress(quality_pct, jpeg, set, feed);
}

// The planes go in as the JPEG's own samples (the defaults' 2 x 2 luma
// sampling), 16 luma rows at a time; the rows below the picture that the
// last block row reaches repeat its last row.
void FeedPlanes(jpeg_compress_struct& cinfo, const uint8_t* data, const Yuv420Planes& planes) {
    JSAMPROW luma[16], blue[8], red[8];
    JSAMPARRAY rows[3] = {luma, blue, red};
    while (cinfo.next_scanline < cinfo.image_height) {
        const int32_t top = static_cast<int32_t>(cinfo.next_scanline);
        // For a height of 1080 the last pass starts at 1072, and rows 1080 to 1087 all point at
        // row 1079. The chroma rows of that pass start at 536 and stop at 539 in the same way.
        for (int32_t i = 0; i < 16; ++i)
            luma[i] = const_cast<uint8_t*>(data) +
                      int64_t(planes.lumaStride) * std::min(top + i, planes.height - 1);
        for (int32_t i = 0; i < 8; ++i) {
            const int64_t at =
                int64_t(planes.chromaStride) * std::min(top / 2 + i, planes.chromaHeight - 1);
            blue[i] = const_cast<uint8_t*>(data) + planes.blueOffset() + at;
            red[i] = const_cast<uint8_t*>(data) + planes.redOffset() + at;
        }
        // Raw input is taken in whole block rows, here 16 luma and 8 chroma lines, and
        // next_scanline moves on by 16, past the height on the last pass if need be.
        jpeg_write_raw_data(&cinfo, rows, 16);
    }
}

} // namespace

bool EncodeJpeg(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                int quality_pct, std::vector<uint8_t>& jpeg) {
    // A negative height, meaning a top-down bitmap, is refused too, as the start address below
    // assumes that the top row is stored last.
    if (!pixels || header.biBitCount != 24 || header.biWidth <= 0 || header.biHeight <= 0 ||
        length < Rgb24ImageBytes(header))
        return false;
    const long stride = BitmapStride(header.biWidth, 24);
    // Starts at the last stored row and walks backwards. A frame 5 pixels wide has a stride of 16,
    // so with 4 rows encoding begins at byte 48 and steps by -16.
    return EncodeRows(pixels + stride * (header.biHeight - 1), header.biWidth, header.biHeight,
                      -stride, quality_pct, jpeg);
}

bool EncodeJpegPlanes(const uint8_t* data, int32_t length, const Yuv420Planes& planes,
                      int quality_pct, std::vector<uint8_t>& jpeg) {
    if (!data || planes.width <= 0 || planes.height <= 0 || length < planes.bytes())
        return false;
    const auto set = [&](jpeg_compress_struct& cinfo) {
        cinfo.image_width = static_cast<JDIMENSION>(planes.width);
        cinfo.image_height = static_cast<JDIMENSION>(planes.height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_YCbCr;
    };
    return Compress(quality_pct, jpeg, set,
                    [&](jpeg_compress_struct& cinfo) { FeedPlanes(cinfo, data, planes); });
}

bool ShrinkJpeg(const std::vector<uint8_t>& jpeg, int maxWidth, int quality_pct,
                std::vector<uint8_t>& out) {
    jpeg_decompress_struct cinfo;
    JumpingErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpBack;
    // Declared before setjmp so that a jump back does not skip its construction or destructor, and
    // its memory is freed on both paths.
    std::vector<uint8_t> pixels;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // Reading the header fills in image_width, which the choice of scale below depends on.
    if (jpeg.empty() || jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    // With maxWidth 320, a picture 1920 wide tries 1920, 960 and 480 and settles at 1/8, which is
    // 240. A denominator of 8 is the strongest reduction tried.
    while (cinfo.scale_denom < 8 &&
           cinfo.image_width / cinfo.scale_denom > static_cast<unsigned>(maxWidth))
        cinfo.scale_denom *= 2;
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    // output_width and output_height are final only after jpeg_start_decompress has applied the
    // scale. Rows are packed without padding here, unlike camera frames, so this stride is also
    // the step given to EncodeRows.
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    const int32_t width = static_cast<int32_t>(cinfo.output_width);
    const int32_t height = static_cast<int32_t>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // The decoder is already gone, so errors from here on are caught by the setjmp in Compress.
    // The step is positive because the decoder delivers the top row first.
    return EncodeRows(pixels.data(), width, height, static_cast<long>(stride), quality_pct, out);
}
