/*
 * Turns a canvas into the bytes of a GIF file. The encoder first maps pixels to palette indexes,
 * in order of first appearance, then writes header, palette, optional see-through block and image
 * descriptor, and hands the indexes to the LZW compressor. The compressor sends codes of growing
 * width through a bit packer, which cuts them into length-prefixed blocks. More than 256 colours
 * fail before the output is touched.
 */
#include "CGifWriter.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr int kMaxCodes = 4096;

// Packs variable-width codes least significant bit first into data
// sub-blocks of at most 255 bytes.
class CodeStream {
  public:
    explicit CodeStream(std::vector<uint8_t>& out) : m_out(out) {}
    void put(int code, int width) {
        // At most 7 bits are left over from the last call and a code has at most 12, so 32 bits
        // are enough. Codes 4, 1 and 5 of width 3 make 4 + (1 << 3) + (5 << 6) = 0x14c: byte 0x4c
        // goes out and one bit waits.
        m_bits |= static_cast<uint32_t>(code) << m_bitCount;
        m_bitCount += width;
        while (m_bitCount >= 8) {
            pushByte(static_cast<uint8_t>(m_bits & 0xff));
            m_bits >>= 8;
            m_bitCount -= 8;
        }
    }
    void finish() {
        // The last byte is filled up with zero bits.
        if (m_bitCount > 0)
            pushByte(static_cast<uint8_t>(m_bits & 0xff));
        flushBlock();
        m_out.push_back(0); // block terminator
    }

  private:
    void pushByte(uint8_t byte) {
        m_block.push_back(byte);
        // A block's length is stored in one byte, so it must be flushed at 255.
        if (m_block.size() == 255)
            flushBlock();
    }
    void flushBlock() {
        if (m_block.empty())
            return;
        m_out.push_back(static_cast<uint8_t>(m_block.size()));
        m_out.insert(m_out.end(), m_block.begin(), m_block.end());
        m_block.clear();
    }

    std::vector<uint8_t>& m_out;
    std::vector<uint8_t> m_block;
    uint32_t m_bits = 0;
    int m_bitCount = 0;
};

// Smallest table size, as a power of two, that holds the colours: 5 colours need 3 bits, and a
// single colour still takes 1.
int tableBits(size_t colours) {
    int bits = 1;
    while ((1u << bits) < colours)
        ++bits;
    return bits;
}

} // namespace

void CGifWriter::putWord(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xff));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
}

// Needs at least one index, since the first one seeds the prefix. With a code size of 2, clear is
// 4, end is 5 and new strings start at 6; the indexes 1 1 1 1 come out as 4, 1, 6, 1, 5.
void CGifWriter::compress(const std::vector<uint8_t>& indexes, int minCodeSize,
                          std::vector<uint8_t>& out) {
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    std::unordered_map<uint32_t, int> table;
    int nextCode = endCode + 1;
    int width = minCodeSize + 1;
    CodeStream stream(out);
    out.push_back(static_cast<uint8_t>(minCodeSize));
    stream.put(clearCode, width);
    int prefix = indexes[0];
    for (size_t i = 1; i < indexes.size(); ++i) {
        // A prefix is below 4096 and an index below 256, so the pair fits the key without
        // collisions.
        const uint32_t key = static_cast<uint32_t>(prefix) << 8 | indexes[i];
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        stream.put(prefix, width);
        if (nextCode < kMaxCodes) {
            // Widened when the code about to be added no longer fits, not one step earlier: a
            // decoder adds its entries one code later, and both must switch widths at the same
            // point.
            if (nextCode == (1 << width))
                ++width;
            table.emplace(key, nextCode++);
        } else {
            // With all 4096 codes used up, both sides start over. The clear code still goes out in
            // the old width, so it must come before the reset.
            stream.put(clearCode, width);
            table.clear();
            nextCode = endCode + 1;
            width = minCodeSize + 1;
        }
        prefix = indexes[i];
    }
    stream.put(prefix, width);
    stream.put(endCode, width);
    stream.finish();
}

bool CGifWriter::encode(const CIconCanvas& picture, Version version, std::vector<uint8_t>& out) {
    std::vector<IconColour> palette;
    std::vector<uint8_t> indexes;
    indexes.reserve(picture.pixels().size());
    int transparent = -1;
    for (const IconColour& pixel : picture.pixels()) {
        IconColour colour = pixel;
        if (colour.a == 0)
            colour = IconColour{0, 0, 0, 0}; // every see-through pixel shares one entry
        auto it = std::find(palette.begin(), palette.end(), colour);
        if (it == palette.end()) {
            if (palette.size() == 256)
                return false;
            palette.push_back(colour);
            it = palette.end() - 1;
        }
        const int index = static_cast<int>(it - palette.begin());
        if (colour.a == 0)
            transparent = index;
        indexes.push_back(static_cast<uint8_t>(index));
    }
    const int bits = tableBits(palette.size());
    const char* signature = version == Version::Gif87a ? "GIF87a" : "GIF89a";
    out.assign(signature, signature + 6);
    putWord(out, picture.width());
    putWord(out, picture.height());
    // The low three bits hold the table's bit count less one: 5 colours give 3 bits, so the byte
    // is 0xf2.
    out.push_back(static_cast<uint8_t>(0x80 | (7 << 4) | (bits - 1))); // global table, 8-bit colour
    out.push_back(0);                                                  // background index
    out.push_back(0);                                                  // square pixels
    // The table must have its full power-of-two length, so unused entries are padded.
    for (int i = 0; i < (1 << bits); ++i) {
        const IconColour c = i < static_cast<int>(palette.size()) ? palette[i] : IconColour{};
        out.insert(out.end(), {c.r, c.g, c.b});
    }
    // Has to precede the image it applies to. Pixels that are partly see-through come out opaque,
    // as one index alone can be marked.
    if (version == Version::Gif89a && transparent >= 0)
        out.insert(out.end(),
                   {0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, static_cast<uint8_t>(transparent), 0x00});
    out.push_back(0x2c);
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, picture.width());
    putWord(out, picture.height());
    out.push_back(0); // no local table, not interlaced
    // LZW in GIF needs a code size of at least 2, even for a two-colour table.
    compress(indexes, std::max(2, bits), out);
    out.push_back(0x3b);
    return true;
}
