/*
 * Turns a canvas into a complete PNG byte stream in memory. encode() lays the rows out, compresses
 * them with zlib in one call, then writes the signature and the three chunks; putChunk() frames
 * each of them with length, type and checksum. Chunk order matters: the header chunk must come
 * first and the end chunk last.
 */
#include "CPngWriter.h"

#include <zlib.h>

namespace {

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

void CPngWriter::putChunk(std::vector<uint8_t>& out, const char* type,
                          const std::vector<uint8_t>& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, hence the start noted after the length
    // was written.
    const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    PutBigEndian(out, static_cast<uint32_t>(crc));
}

bool CPngWriter::encode(const CIconCanvas& picture, std::vector<uint8_t>& out) {
    const int width = picture.width();
    const int height = picture.height();
    // Each row starts with filter type 0 (none).
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (1 + width * 4));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const IconColour& c = picture.pixels()[static_cast<size_t>(y) * width + x];
            raw.insert(raw.end(), {c.r, c.g, c.b, c.a});
        }
    }
    // compressBound gives the worst case; compress2 then overwrites packedSize with the bytes
    // really used, so the buffer is cut to that afterwards.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return false;
    packed.resize(packedSize);

    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // assign drops whatever the caller had in out; until here out is untouched, so a failed
    // compression leaves it as it was.
    out.assign(kSignature, kSignature + sizeof kSignature);
    std::vector<uint8_t> header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(),
                  {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter set, no interlace
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return true;
}
