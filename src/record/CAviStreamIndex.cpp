/*
 * Keeps one stream's index in memory and mirrors it into space set aside in the file. start comes
 * first, then reserve before each add; writeEntries and writeSuperIndex bring the disk up to date.
 * Each reserved chunk starts zero-filled behind its head and becomes an entry of m_super, while
 * m_entries holds the entries of the newest chunk alone.
 */
#include "CAviStreamIndex.h"

#include <algorithm>

namespace {

constexpr uint32_t kChunkHeadBytes = 8 + sizeof(AviIndexHead);

// Size with the chunk header: 256 entries take 32 + 256 * 8 = 2080 bytes.
uint32_t chunkBytes(uint32_t entries) {
    return kChunkHeadBytes + entries * static_cast<uint32_t>(sizeof(AviStdIndexEntry));
}

void appendBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

} // namespace

void CAviStreamIndex::appendEmptySuperIndex(std::vector<uint8_t>& out, FOURCC chunkId,
                                            const AviIndexLimits& limits) {
    // 1024 entries make a body of 24 + 1024 * 16 = 16408 bytes; the size field leaves out the
    // 8-byte chunk header.
    const uint32_t body = sizeof(AviIndexHead) +
                          limits.superEntries * static_cast<uint32_t>(sizeof(AviSuperIndexEntry));
    const uint32_t head[2] = {MakeFourCC('i', 'n', 'd', 'x'), body};
    appendBytes(out, head, sizeof head);
    const AviIndexHead index{4, 0, AVI_INDEX_OF_INDEXES, 0, chunkId, 0, 0};
    appendBytes(out, &index, sizeof index);
    out.resize(out.size() + body - sizeof index, 0);
}

void CAviStreamIndex::start(FOURCC chunkId, uint64_t superIndexPos, const AviIndexLimits& limits) {
    *this = CAviStreamIndex();
    m_limits = limits;
    m_chunkId = chunkId;
    m_superPos = superIndexPos;
}

bool CAviStreamIndex::reserve(CFileOut& file, uint64_t& end, uint64_t segmentBase) {
    if (m_chunkOpen && m_entries.size() < m_chunkCapacity)
        return true;
    // The full chunk's newest entries are not on disk yet.
    if (m_chunkOpen && !writeEntries(file))
        return false;
    if (m_super.size() >= m_limits.superEntries)
        return false;
    // Doubles with each chunk: from 256, the fourth gets 256 << 3 = 2048. The capped shift keeps
    // the 64-bit value from overflowing before the maximum is applied.
    const uint64_t grown = uint64_t(m_limits.firstChunkEntries)
                           << std::min<size_t>(m_super.size(), 16);
    const uint32_t capacity =
        static_cast<uint32_t>(std::min<uint64_t>(m_limits.maxChunkEntries, grown));
    // The stream number sits in the two low bytes of the id, so '00dc' gives 'ix00'.
    const uint8_t digits[2] = {static_cast<uint8_t>(m_chunkId),
                               static_cast<uint8_t>(m_chunkId >> 8)};
    const FOURCC ixCode =
        MakeFourCC('i', 'x', static_cast<char>(digits[0]), static_cast<char>(digits[1]));
    std::vector<uint8_t> chunk;
    chunk.reserve(chunkBytes(capacity));
    const uint32_t head[2] = {ixCode, chunkBytes(capacity) - 8};
    appendBytes(chunk, head, sizeof head);
    const AviIndexHead index{2, 0, AVI_INDEX_OF_CHUNKS, 0, m_chunkId, segmentBase, 0};
    appendBytes(chunk, &index, sizeof index);
    chunk.resize(chunkBytes(capacity), 0);
    if (!file.writeAt(end, chunk.data(), chunk.size()))
        return false;
    // Only a written chunk is recorded; on failure `end` and the list stay as they were.
    m_super.push_back({end, static_cast<uint32_t>(chunk.size()), 0});
    end += chunk.size();
    m_chunkOpen = true;
    m_chunkBase = segmentBase;
    m_chunkCapacity = capacity;
    m_entries.clear();
    m_entriesOnDisk = 0;
    return true;
}

void CAviStreamIndex::add(uint64_t dataPos, uint32_t size, bool key) {
    // Needs an open chunk from reserve: the offset is relative to its base, and m_super.back()
    // must exist.
    m_entries.push_back({static_cast<uint32_t>(dataPos - m_chunkBase),
                         size | (key ? 0u : AVI_STD_INDEX_DELTA_FRAME)});
    m_super.back().duration = static_cast<uint32_t>(m_entries.size());
    ++m_samples;
}

bool CAviStreamIndex::writeEntries(CFileOut& file) {
    if (!m_chunkOpen || m_entriesOnDisk == m_entries.size())
        return true;
    // The count follows the entries, so it never covers any that failed to write. With 100 of 130
    // on disk, 30 go to chunkPos + 32 + 800.
    const uint64_t chunkPos = m_super.back().offset;
    const uint64_t firstNew =
        chunkPos + kChunkHeadBytes + m_entriesOnDisk * sizeof(AviStdIndexEntry);
    const size_t newCount = m_entries.size() - m_entriesOnDisk;
    if (!file.writeAt(firstNew, &m_entries[m_entriesOnDisk], newCount * sizeof(AviStdIndexEntry)))
        return false;
    const uint32_t inUse = static_cast<uint32_t>(m_entries.size());
    if (!file.writeAt(chunkPos + 8 + offsetof(AviIndexHead, entriesInUse), &inUse, sizeof inUse))
        return false;
    m_entriesOnDisk = m_entries.size();
    return true;
}

bool CAviStreamIndex::writeSuperIndex(CFileOut& file) {
    if (m_super.empty())
        return true;
    // All entries are rewritten, as the last one's duration still grows, and the count comes after
    // them.
    const uint64_t entriesPos = m_superPos + 8 + sizeof(AviIndexHead);
    const uint32_t inUse = static_cast<uint32_t>(m_super.size());
    return file.writeAt(entriesPos, m_super.data(), m_super.size() * sizeof(AviSuperIndexEntry)) &&
           file.writeAt(m_superPos + 8 + offsetof(AviIndexHead, entriesInUse), &inUse,
                        sizeof inUse);
}
