#pragma once

#include <cstdint>
#include <vector>

#include "AviStructs.h"
#include "CFileOut.h"

// The OpenDML index of one stream: a super index ('indx') at a fixed place in
// the header, pointing at standard index chunks ('ix##') that are reserved
// inside 'movi' before the samples they describe and filled in place. So the
// index on disk can be brought up to date at any time without moving data.
// How many index chunks a super index holds and how large they grow: the
// first chunk holds firstChunkEntries, each next one twice as many, up to
// maxChunkEntries.
struct AviIndexLimits {
    uint32_t superEntries = 1024;
    uint32_t firstChunkEntries = 256;
    uint32_t maxChunkEntries = 32768;
};

class CAviStreamIndex {
  public:
    // The empty 'indx' chunk for a stream, as it goes into the header.
    static void appendEmptySuperIndex(std::vector<uint8_t>& out, FOURCC chunkId,
                                      const AviIndexLimits& limits);

    void start(FOURCC chunkId, uint64_t superIndexPos, const AviIndexLimits& limits);
    FOURCC chunkId() const { return m_chunkId; }
    uint32_t samples() const { return m_samples; }
    // Index chunks not yet reserved; at 0 the open chunk is the last one.
    uint32_t spareChunks() const {
        return static_cast<uint32_t>(m_limits.superEntries - m_super.size());
    }

    // Makes room for one more entry: when no chunk of this segment is open or
    // the open one is full, reserves a fresh one at `end` (which advances).
    // False when the super index is full or the reservation cannot be written.
    bool reserve(CFileOut& file, uint64_t& end, uint64_t segmentBase);
    // Records a sample whose data starts at file offset dataPos.
    void add(uint64_t dataPos, uint32_t size, bool key);
    // The next sample opens a fresh chunk (a new RIFF segment begins).
    void endSegment() { m_chunkOpen = false; }

    // Writes the entries added since the last call and their count.
    bool writeEntries(CFileOut& file);
    bool writeSuperIndex(CFileOut& file);

  private:
    AviIndexLimits m_limits;
    FOURCC m_chunkId = 0;
    uint64_t m_superPos = 0;
    std::vector<AviSuperIndexEntry> m_super;
    bool m_chunkOpen = false;
    uint64_t m_chunkBase = 0;
    uint32_t m_chunkCapacity = 0;
    std::vector<AviStdIndexEntry> m_entries; // of the open chunk
    size_t m_entriesOnDisk = 0;
    uint32_t m_samples = 0;
};
