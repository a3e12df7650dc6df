/*
 * Writes an AVI file of one video and one text stream that can grow past a single RIFF segment.
 * createStreams builds the whole header in memory and remembers where its size fields lie;
 * writeVideo and writeText feed writeSample, which appends at m_end and records each sample in its
 * stream's index. flush runs at intervals, at a segment switch and at close, and patches indexes
 * and sizes in place. The order is openFile, createStreams, samples, close; m_riffPos and
 * m_moviPos follow the current segment.
 */
#include "CAviWriter.h"

#include <errno.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/Log.h"

namespace {

constexpr uint32_t kDmlhBytes = 248;

int64_t monotonicNow_ms() {
    timespec now;
    // A monotonic clock keeps the flush interval right when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Builds RIFF chunks in memory; lists get their sizes when they end.
class RiffBuilder {
  public:
    // The header goes to file offset 0, so a position in this buffer is also a position in the
    // file.
    std::vector<uint8_t> bytes;

    uint64_t pos() const { return bytes.size(); }
    void put(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void put32(uint32_t value) { put(&value, sizeof value); }
    size_t beginList(FOURCC riffOrList, FOURCC type) {
        put32(riffOrList);
        const size_t sizePos = bytes.size();
        put32(0);
        put32(type);
        return sizePos;
    }
    void endList(size_t sizePos) {
        // Counts the type code and the contents but not the size field: an empty list of 12 bytes
        // at offset 0 has sizePos 4 and gets 12 - 4 - 4 = 4.
        const uint32_t size = static_cast<uint32_t>(bytes.size() - sizePos - 4);
        memcpy(&bytes[sizePos], &size, sizeof size);
    }
    // Returns the offset of the chunk's data.
    uint64_t chunk(FOURCC code, const void* data, uint32_t size) {
        put32(code);
        put32(size);
        const uint64_t dataPos = pos();
        put(data, size);
        // Chunks start at even offsets; the padding byte is not part of the stored size.
        if (size & 1u)
            bytes.push_back(0);
        return dataPos;
    }
};

constexpr FOURCC kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC kList = MakeFourCC('L', 'I', 'S', 'T');
constexpr FOURCC kMovi = MakeFourCC('m', 'o', 'v', 'i');

AviStreamHeader streamHeader(FOURCC type, FOURCC handler, uint32_t rate, uint32_t bufferSize,
                             uint32_t quality, const BITMAPINFOHEADER& bitmap) {
    AviStreamHeader h{};
    h.type = type;
    h.handler = handler;
    h.scale = 1;
    h.rate = rate;
    h.suggestedBufferSize = bufferSize;
    h.quality = quality;
    h.frameRight = static_cast<int16_t>(std::abs(bitmap.biWidth));
    h.frameBottom = static_cast<int16_t>(std::abs(bitmap.biHeight));
    return h;
}

// Returns the offset of the total-frames field.
uint64_t appendMainHeader(RiffBuilder& riff, const BITMAPINFOHEADER& bitmap, int32_t fps) {
    AviMainHeader avih{};
    // createStreams has made sure fps is positive; 30 gives 33333 microseconds, rounded down.
    avih.microSecPerFrame = 1000000u / static_cast<uint32_t>(fps);
    avih.flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED;
    avih.streams = 2;
    avih.suggestedBufferSize = bitmap.biSizeImage;
    avih.width = static_cast<uint32_t>(std::abs(bitmap.biWidth));
    avih.height = static_cast<uint32_t>(std::abs(bitmap.biHeight));
    return riff.chunk(MakeFourCC('a', 'v', 'i', 'h'), &avih, sizeof avih) +
           offsetof(AviMainHeader, totalFrames);
}

// Header, format and empty super index of one stream; starts its index.
// Returns the offset of the stream's length field.
uint64_t appendStreamList(RiffBuilder& riff, const AviStreamHeader& header, const void* format,
                          uint32_t formatSize, FOURCC chunkId, CAviStreamIndex& index,
                          const AviIndexLimits& limits) {
    const size_t strlSize = riff.beginList(kList, MakeFourCC('s', 't', 'r', 'l'));
    const uint64_t lengthPos = riff.chunk(MakeFourCC('s', 't', 'r', 'h'), &header, sizeof header) +
                               offsetof(AviStreamHeader, length);
    riff.chunk(MakeFourCC('s', 't', 'r', 'f'), format, formatSize);
    // The index must learn its place before the empty chunk is appended, while pos() is still
    // where 'indx' begins.
    index.start(chunkId, riff.pos(), limits);
    CAviStreamIndex::appendEmptySuperIndex(riff.bytes, chunkId, limits);
    riff.endList(strlSize);
    return lengthPos;
}

} // namespace

CAviWriter::~CAviWriter() {
    // The result is lost here; a failure shows only in the log.
    close();
}

bool CAviWriter::setLimits(const AviWriterLimits& limits) {
    // The size of each super index is fixed in the header by these limits, so they cannot change
    // under an open file.
    if (m_file.isOpen())
        return false;
    m_limits = limits;
    return true;
}

bool CAviWriter::openFile(const char* path) {
    close();
    m_error = "";
    m_errno = 0;
    m_fileName = path ? path : "";
    if (!path || !*path || !m_file.create(path)) {
        fail("creating the file");
        m_fileName = "";
        return false;
    }
    return true;
}

bool CAviWriter::fail(const char* what) {
    const int error = m_file.lastError();
    return failWithReason(what, error, strerror(error));
}

// One log line per failure, with the file and the system's reason.
bool CAviWriter::failWithReason(const char* what, int error, const char* reason) {
    m_errno = error;
    m_error = reason;
    CStr line;
    line.format("AVI file %s: %s failed: %s", m_fileName.c_str(), what, reason);
    WriteLog(line.c_str());
    return false;
}

bool CAviWriter::nearLimit() const {
    if (!m_hasStreams)
        return false;
    for (const CAviStreamIndex& index : m_index)
        if (index.spareChunks() <= 1) // one kept for a segment switch
            return true;
    return m_limits.fileBytes != 0 && m_end >= m_limits.fileBytes;
}

bool CAviWriter::createStreams(const void* format, int32_t formatSize, FOURCC code, int32_t fps,
                               int32_t quality) {
    if (!m_file.isOpen())
        return failWithReason("creating the streams", EBADF, "no file is open");
    if (m_hasStreams)
        return failWithReason("creating the streams", EEXIST, "the file has its streams");
    if (!format || formatSize < static_cast<int32_t>(sizeof(BITMAPINFOHEADER)) || fps <= 0)
        return failWithReason("creating the streams", EINVAL, "no video format or rate");
    // buildHeader also starts both indexes and fills m_fields, which the next steps rely on.
    const std::vector<uint8_t> header = buildHeader(
        static_cast<const uint8_t*>(format), static_cast<uint32_t>(formatSize), code, fps, quality);
    if (!m_file.writeAt(0, header.data(), header.size()))
        return fail("writing the header");
    m_end = header.size();
    m_riffPos = 0;
    // Points at the 'movi' code, past 'LIST' and the size; m_end is then m_moviPos + 4, the mark
    // of an empty segment.
    m_moviPos = m_fields.moviListPos + 8;
    m_hasStreams = true;
    m_videoFrames = 0;
    m_textSamples = 0;
    m_fps = fps;
    m_lastFlush_ms = monotonicNow_ms();
    return true;
}

std::vector<uint8_t> CAviWriter::buildHeader(const uint8_t* format, uint32_t formatSize,
                                             FOURCC code, int32_t fps, int32_t quality) {
    BITMAPINFOHEADER bitmap;
    memcpy(&bitmap, format, sizeof bitmap);
    RiffBuilder riff;
    const size_t riffSize = riff.beginList(kRiff, MakeFourCC('A', 'V', 'I', ' '));
    const size_t hdrlSize = riff.beginList(kList, MakeFourCC('h', 'd', 'r', 'l'));
    m_fields.totalFramesPos = appendMainHeader(riff, bitmap, fps);

    const AviStreamHeader video =
        streamHeader(MakeFourCC('v', 'i', 'd', 's'), code, static_cast<uint32_t>(fps),
                     bitmap.biSizeImage, static_cast<uint32_t>(quality), bitmap);
    m_fields.streamLengthPos[kVideo] =
        appendStreamList(riff, video, format, formatSize, MakeFourCC('0', '0', 'd', 'c'),
                         m_index[kVideo], m_limits.index);
    const AviStreamHeader text = streamHeader(
        MakeFourCC('t', 'x', 't', 's'), MakeFourCC('D', 'R', 'A', 'W'), kTextRate, 16, 0, bitmap);
    const uint32_t textFormat = 4;
    m_fields.streamLengthPos[kText] =
        appendStreamList(riff, text, &textFormat, sizeof textFormat, MakeFourCC('0', '1', 't', 'x'),
                         m_index[kText], m_limits.index);

    const size_t odmlSize = riff.beginList(kList, MakeFourCC('o', 'd', 'm', 'l'));
    const uint8_t dmlh[kDmlhBytes] = {};
    // Only the first field, the frame count, is patched later; the rest stays zero.
    m_fields.odmlFramesPos = riff.chunk(MakeFourCC('d', 'm', 'l', 'h'), dmlh, sizeof dmlh);
    riff.endList(odmlSize);
    riff.endList(hdrlSize);

    m_fields.moviListPos = riff.pos();
    // The list is closed empty; writeHeaderSizes enlarges it and the RIFF size as samples arrive.
    riff.endList(riff.beginList(kList, kMovi));
    riff.endList(riffSize);
    return riff.bytes;
}

bool CAviWriter::writeVideo(const void* data, int32_t size, bool keyFrame) {
    if (!m_hasStreams || !data || size < 0 ||
        !writeSample(kVideo, data, static_cast<uint32_t>(size), keyFrame))
        return false;
    ++m_videoFrames;
    return true;
}

bool CAviWriter::writeText(const char* text) {
    if (!m_hasStreams || !text)
        return false;
    // Places the text on the text stream's time scale. With kTextRate at 60 and 25 frames per
    // second, text number 1, counted from 0, belongs at 1 * 60 / 25 = 2; position 1 is then filled
    // with an empty sample.
    const uint32_t position =
        static_cast<uint32_t>(m_textSamples) * kTextRate / static_cast<uint32_t>(m_fps);
    // Above 60 frames per second two texts share a position; the first one keeps it.
    if (m_index[kText].samples() <= position) {
        while (m_index[kText].samples() < position)
            if (!writeSample(kText, "", 0, true))
                return false;
        if (!writeSample(kText, text, static_cast<uint32_t>(strlen(text) + 1), true))
            return false;
    }
    // Counts skipped texts too, because the position is derived from it.
    ++m_textSamples;
    return true;
}

bool CAviWriter::writeSample(Stream stream, const void* data, uint32_t size, bool key) {
    if (m_flushErrno != 0)
        return failWithReason("adding a sample", m_flushErrno, strerror(m_flushErrno));
    if (size > kSegmentBytes / 4)
        return failWithReason("adding a sample", EFBIG, "the sample is too large");
    // Room comes first: a new segment moves m_end and m_moviPos, and reserve may move m_end again
    // before the sample is placed.
    if (!makeSegmentRoom(size))
        return fail("starting a new segment");
    CAviStreamIndex& index = m_index[stream];
    if (!index.reserve(m_file, m_end, m_moviPos))
        return index.spareChunks() == 0
                   ? failWithReason("adding a sample", 0, "the index of the file is full")
                   : fail("reserving an index chunk");
    if (!m_file.writeChunkAt(m_end, index.chunkId(), data, size))
        return fail("writing a sample");
    // Index entries point at the data, 8 bytes past the start of the chunk; the old index points
    // at the chunk header itself, counted from 'movi'.
    index.add(m_end + 8, size, key);
    if (m_segment == 0) {
        m_oldIndex.push_back({index.chunkId(), key ? AVIIF_KEYFRAME : 0u,
                              static_cast<uint32_t>(m_end - m_moviPos), size});
        if (stream == kVideo)
            ++m_firstSegmentFrames;
    }
    // Moves only after a successful write, so a failed sample is overwritten by the next or cut
    // off by close.
    m_end += 8 + size + (size & 1u);
    flushWhenDue();
    return true;
}

bool CAviWriter::makeSegmentRoom(uint32_t size) {
    // Room kept at a segment's end for index chunks reserved with a sample.
    const uint64_t slack = 2 * (8 + 24 + 8 * uint64_t(m_limits.index.maxChunkEntries));
    // The slack is one index chunk of the largest size per stream: 2 * (32 + 8 * 32768) = 524352
    // bytes for 32768 entries. An empty segment takes the sample whatever the slack, so no segment
    // is left without samples for lack of room. The 9 is a chunk header plus a padding byte.
    const bool segmentEmpty = m_end == m_moviPos + 4;
    if (segmentEmpty || m_end - m_riffPos + 9 + size + slack <= kSegmentBytes)
        return true;
    return startSegment();
}

bool CAviWriter::startSegment() {
    // Must run while the index chunks are still open: after endSegment, writeEntries would skip
    // what is not yet on disk. flush also patches the sizes of the segment now ending, before
    // m_riffPos moves on.
    if (!flush() || (m_segment == 0 && !writeOldIndex()))
        return false;
    // Sizes for an empty segment: RIFF holds four 4-byte words, 16, and LIST just its type, 4.
    const uint32_t head[6] = {kRiff, 16, MakeFourCC('A', 'V', 'I', 'X'), kList, 4, kMovi};
    if (!m_file.writeAt(m_end, head, sizeof head))
        return false;
    for (CAviStreamIndex& index : m_index)
        index.endSegment();
    m_riffPos = m_end;
    m_moviPos = m_end + 20;
    m_end += sizeof head;
    ++m_segment;
    return true;
}

// The legacy index of the first segment, for readers that know no OpenDML.
bool CAviWriter::writeOldIndex() {
    if (m_oldIndexPos != 0)
        return true;
    const uint32_t size = static_cast<uint32_t>(m_oldIndex.size() * sizeof(AviOldIndexEntry));
    // The sizes go first, while m_end is still the end of 'movi'.
    if (!writeHeaderSizes() ||
        !m_file.writeChunkAt(m_end, MakeFourCC('i', 'd', 'x', '1'), m_oldIndex.data(), size))
        return false;
    m_oldIndexPos = m_end;
    m_end += 8 + size;
    std::vector<AviOldIndexEntry>().swap(m_oldIndex);
    // The RIFF size now takes in the old index; 'movi' keeps the size it got above.
    return writeSizeAt(m_riffPos + 4, m_end - m_riffPos - 8);
}

bool CAviWriter::flush() {
    if (!m_hasStreams)
        return m_file.isOpen();
    m_lastFlush_ms = monotonicNow_ms();
    // Entries reach the disk before the sizes that make readers look at them.
    for (CAviStreamIndex& index : m_index)
        if (!index.writeEntries(m_file))
            return false;
    // Without this sync the system could store the super index or the sizes ahead of the entries.
    if (!m_file.sync())
        return false;
    for (CAviStreamIndex& index : m_index)
        if (!index.writeSuperIndex(m_file))
            return false;
    return writeHeaderSizes();
}

// A file whose index can no longer be brought up to date takes no more
// samples: the owner learns it from the next write.
void CAviWriter::flushWhenDue() {
    if (monotonicNow_ms() - m_lastFlush_ms >= kFlushInterval_ms && !flush()) {
        fail("updating the index");
        // EIO stands in when no error number is known, as 0 would mean no failure.
        m_flushErrno = m_errno ? m_errno : EIO;
    }
}

bool CAviWriter::writeHeaderSizes() {
    // Once the old index follows the samples, 'movi' ends where it starts, while RIFF runs to
    // m_end. The main header counts first-segment frames only; the 'dmlh' field gets the whole
    // video's.
    const uint64_t moviEnd = m_segment == 0 && m_oldIndexPos != 0 ? m_oldIndexPos : m_end;
    return writeSizeAt(m_riffPos + 4, m_end - m_riffPos - 8) &&
           writeSizeAt(m_moviPos - 4, moviEnd - m_moviPos) &&
           writeSizeAt(m_fields.totalFramesPos, m_firstSegmentFrames) &&
           writeSizeAt(m_fields.streamLengthPos[kVideo], m_index[kVideo].samples()) &&
           writeSizeAt(m_fields.streamLengthPos[kText], m_index[kText].samples()) &&
           writeSizeAt(m_fields.odmlFramesPos, m_index[kVideo].samples());
}

bool CAviWriter::writeSizeAt(uint64_t offset, uint64_t value) {
    const uint32_t field = static_cast<uint32_t>(value);
    return m_file.writeAt(offset, &field, sizeof field);
}

bool CAviWriter::close() {
    if (!m_file.isOpen()) {
        reset();
        return false;
    }
    // fail() logs and returns false. Below, ok stands on the right of &&, so truncating, syncing
    // and closing run even after an earlier failure. Without streams m_end is 0 and the file ends
    // up empty.
    bool ok = !m_hasStreams || flush() || fail("updating the index");
    // The OpenDML index carries the file; the old one is for old readers only.
    if (ok && m_hasStreams && m_segment == 0 && !writeOldIndex())
        fail("writing the old index");
    // A failed write may have left bytes behind the end.
    ok = (m_file.truncate(m_end) || fail("truncating")) && ok;
    ok = (m_file.sync() || fail("syncing")) && ok;
    ok = (m_file.close() || fail("closing")) && ok;
    reset();
    return ok;
}

// Keeps m_error and m_errno so the reason can be read after close; the indexes are left alone
// because start() renews them.
void CAviWriter::reset() {
    m_hasStreams = false;
    m_textSamples = 0;
    m_fileName = "";
    m_videoFrames = 0;
    m_fps = 0;
    m_fields = HeaderFields();
    m_end = 0;
    m_riffPos = 0;
    m_moviPos = 0;
    m_segment = 0;
    m_firstSegmentFrames = 0;
    std::vector<AviOldIndexEntry>().swap(m_oldIndex);
    m_oldIndexPos = 0;
    m_lastFlush_ms = 0;
    m_flushErrno = 0;
}
