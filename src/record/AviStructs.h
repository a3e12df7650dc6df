#pragma once

#include <cstdint>

#include "base/FrameTypes.h"

// Records of the RIFF AVI format as they lie in the file (little-endian).

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "AVI records are written as they lie");

constexpr uint32_t AVIF_HASINDEX = 0x00000010;
constexpr uint32_t AVIF_ISINTERLEAVED = 0x00000100;
constexpr uint32_t AVIIF_KEYFRAME = 0x00000010;
// Set in a standard index entry's size when the sample is not a key frame.
constexpr uint32_t AVI_STD_INDEX_DELTA_FRAME = 0x80000000u;
constexpr uint8_t AVI_INDEX_OF_INDEXES = 0x00;
constexpr uint8_t AVI_INDEX_OF_CHUNKS = 0x01;

#pragma pack(push, 1)
struct AviMainHeader {
    uint32_t microSecPerFrame;
    uint32_t maxBytesPerSec;
    uint32_t paddingGranularity;
    uint32_t flags;
    uint32_t totalFrames;
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
};

struct AviStreamHeader {
    FOURCC type;
    FOURCC handler;
    uint32_t flags;
    uint16_t priority;
    uint16_t language;
    uint32_t initialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
    int16_t frameLeft;
    int16_t frameTop;
    int16_t frameRight;
    int16_t frameBottom;
};

// Head of both OpenDML index chunks ('indx' and 'ix##'), after the chunk header.
struct AviIndexHead {
    uint16_t longsPerEntry;
    uint8_t subType;
    uint8_t type;
    uint32_t entriesInUse;
    FOURCC chunkId;
    uint64_t baseOffset; // standard index only; reserved in the super index
    uint32_t reserved;
};

struct AviSuperIndexEntry {
    uint64_t offset; // file offset of the 'ix##' chunk header
    uint32_t size;   // the whole 'ix##' chunk with its header
    uint32_t duration;
};

struct AviStdIndexEntry {
    uint32_t offset; // of the sample data, relative to the base offset
    uint32_t size;   // with AVI_STD_INDEX_DELTA_FRAME for non-key samples
};

struct AviOldIndexEntry {
    FOURCC chunkId;
    uint32_t flags;
    uint32_t offset; // of the chunk header, relative to the 'movi' code
    uint32_t size;
};
#pragma pack(pop)

static_assert(sizeof(AviMainHeader) == 56, "avih is 56 bytes");
static_assert(sizeof(AviStreamHeader) == 56, "strh is 56 bytes");
static_assert(sizeof(AviIndexHead) == 24, "index head is 24 bytes");
static_assert(sizeof(AviSuperIndexEntry) == 16, "super index entry is 16 bytes");
static_assert(sizeof(AviStdIndexEntry) == 8, "standard index entry is 8 bytes");
static_assert(sizeof(AviOldIndexEntry) == 16, "idx1 entry is 16 bytes");
