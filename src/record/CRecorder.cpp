/*
 * Records one camera into AVI files, either by compressing pictures given to frame or by storing
 * the camera's own packets given to packet. Both check the atomic flags without a lock, then work
 * under m_lock and write video followed by time text through m_writer. When a file nears its
 * limit, or the camera's stream changes, continueInNextFile swaps the file while the recording
 * goes on. A recording that ends by itself leaves its text in m_endMessage, and reportEnd posts
 * the event that lets the window fetch it with takeEndMessage. stop ends it from outside, without
 * event or message.
 */
#include "CRecorder.h"

#include <unistd.h>

#include <cstdlib>

#include "CompressorCatalog.h"
#include "FilesInUse.h"
#include "base/FileUtil.h"
#include "base/Log.h"

CRecorder::~CRecorder() {
    stop("the recorder closes");
}

// Builds up in the order compressor, file, streams, and a failure undoes the steps already taken.
// stop comes before the lock, as it takes m_lock itself.
RecordingStartError CRecorder::start(const char* path, const RecordingFormat& format,
                                     const CRecordingNamer& next) {
    stop("a new recording starts");
    CAutoLock hold(m_lock);
    m_startError = "";
    // Set before openCompressor, because closeCompressor, videoFormat and videoCode choose between
    // camera stream and compressor by it.
    m_format = format;
    if (!openCompressor(format))
        return RecordingStartError::Compressor;
    // A request to end that was meant for the previous recording must not end this one.
    m_endAsked.store(false);
    // Marked before the file exists, so that the janitor never sees it unmarked.
    MarkFileInUse(path, this);
    if (!m_writer.openFile(path)) {
        m_startError = m_writer.lastError();
        UnmarkFileInUse(path);
        closeCompressor();
        return RecordingStartError::File;
    }
    // The file is already open, so the path is null. Doing this in two steps lets the caller tell
    // a file error from a stream error; on failure openFile has closed and removed the file.
    if (!openFile(nullptr, m_startError)) {
        UnmarkFileInUse(path);
        closeCompressor();
        return RecordingStartError::Streams;
    }
    m_next = next;
    m_active = true;
    m_framesNotCompressed = 0;
    m_waitKeyFrame = format.cameraStream;
    // Set last, since frame and packet look at these flags before taking the lock.
    m_recording.store(true);
    m_recordingStream.store(format.cameraStream);
    logStart(path, format);
    return RecordingStartError::None;
}

// A camera-stream recording has no compressor: the stream format is made
// from the packets' code and size.
bool CRecorder::openCompressor(const RecordingFormat& format) {
    if (format.cameraStream) {
        // The height may be negative, as bitmap headers allow for top-down pictures; only zero is
        // refused.
        if (format.code == 0 || format.header.biWidth <= 0 || format.header.biHeight == 0) {
            m_startError = "the camera gives no stream to record";
            return false;
        }
        m_streamFormat =
            CompressedFormat(format.code, format.header.biWidth, format.header.biHeight, 24, 0);
        return true;
    }
    if (m_compressor.open(format.code, format.header, format.quality, format.bitRate) &&
        m_compressor.beginSequence())
        return true;
    m_startError = m_compressor.lastError();
    return false;
}

void CRecorder::closeCompressor() {
    if (!m_format.cameraStream)
        m_compressor.endSequence();
}

// The pointer leads into this object or the compressor and is meant for immediate use, as in
// openFile. followStreamChange overwrites m_streamFormat.
const uint8_t* CRecorder::videoFormat(int32_t& size) const {
    if (m_format.cameraStream) {
        size = static_cast<int32_t>(sizeof m_streamFormat);
        return reinterpret_cast<const uint8_t*>(&m_streamFormat);
    }
    size = m_compressor.outputFormatSize();
    return m_compressor.outputFormat();
}

FOURCC CRecorder::videoCode() const {
    return m_format.cameraStream ? m_format.code : m_compressor.fourcc();
}

void CRecorder::logStart(const char* path, const RecordingFormat& format) {
    CStr what;
    if (format.cameraStream) {
        // The first letter is in the lowest byte: 0x34363248 gives "H264".
        const char code[5] = {char(format.code), char(format.code >> 8), char(format.code >> 16),
                              char(format.code >> 24), 0};
        what.format("%s, %s", kCameraStreamDescription, code);
    } else {
        const CompressorEntry* entry = FindCompressor(format.code);
        what = entry ? entry->info.description : "";
    }
    CStr line;
    line.format("Recording started: %s (%s, %d x %d, %d FPS)", path, what.c_str(),
                format.header.biWidth, format.header.biHeight, format.fps);
    WriteLog(line.c_str());
}

// Creates the streams in the file the writer has open (path null) or in a
// new file; a file that gets no streams is removed again.
bool CRecorder::openFile(const char* path, CStr& why) {
    if (path && !m_writer.openFile(path)) {
        why = m_writer.lastError();
        return false;
    }
    int32_t formatSize = 0;
    const uint8_t* format = videoFormat(formatSize);
    if (m_writer.createStreams(format, formatSize, videoCode(), m_format.fps, m_format.quality))
        return true;
    why = m_writer.lastError();
    // Copied before close, because fileName only lends a pointer into the writer. The error text
    // above is taken first for the same reason.
    const CStr created = m_writer.fileName();
    m_writer.close();
    unlink(created.c_str());
    return false;
}

RecordedFrame CRecorder::frame(const uint8_t* pixels, int32_t length,
                               const BITMAPINFOHEADER& header, const char* timeText) {
    // Without a recording of this kind the call returns here and does not wait for the lock.
    // m_active is tested again under the lock, since a stop may have come in between.
    if (!m_recording.load() || m_recordingStream.load())
        return RecordedFrame::Skipped;
    CAutoLock hold(m_lock);
    const BITMAPINFOHEADER& input = m_compressor.inputFormat();
    // A sample of another format than the recording's is never fed to the compressor.
    const bool fits = header.biWidth == input.biWidth && header.biHeight == input.biHeight &&
                      length >= BitmapStride(input.biWidth, 24) * input.biHeight;
    if (!m_active || m_format.cameraStream || !pixels || !fits)
        return RecordedFrame::Skipped;
    m_endKind = 0;
    // The exchange takes the request exactly once. Ending here means the file is closed by the
    // thread that delivers the frames, under the lock, and not in the middle of a write.
    return reportEnd(m_endAsked.exchange(false) ? endForFullDisk()
                                                : compressAndWrite(pixels, timeText));
}

RecordedFrame CRecorder::packet(const EncodedPacket& packet, const char* timeText) {
    if (!m_recordingStream.load())
        return RecordedFrame::Skipped;
    CAutoLock hold(m_lock);
    if (!m_active || !m_format.cameraStream || !packet.data || packet.size <= 0)
        return RecordedFrame::Skipped;
    m_endKind = 0;
    if (m_endAsked.exchange(false))
        return reportEnd(endForFullDisk());
    // With a next name the recording follows the new stream into another file; without one it has
    // to end.
    if (!fitsStream(packet))
        return reportEnd(m_next.isSet() ? followStreamChange(packet, timeText)
                                        : endForStreamChange(packet));
    // Packets before the first key frame refer to pictures the file does not hold, so they are
    // dropped together with their text.
    if (m_waitKeyFrame && !packet.keyFrame)
        return RecordedFrame::Skipped;
    return reportEnd(writePacket(packet, timeText));
}

// After a gap the following packets may build on lost ones, so the recording waits for a key
// frame. For a compressed recording the flag becomes false and nothing changes.
void CRecorder::streamInterrupted() {
    CAutoLock hold(m_lock);
    m_waitKeyFrame = m_format.cameraStream;
}

// A packet without a size is taken at the recording's.
bool CRecorder::fitsStream(const EncodedPacket& packet) const {
    // In a 1920 x 1080 recording a packet of the same code marked 0 x 0 fits, and one marked 1280
    // x 720 does not. The sign of the stored height is ignored.
    const bool sized = packet.width > 0 && packet.height > 0;
    return packet.code == m_format.code &&
           (!sized || (packet.width == m_streamFormat.biWidth &&
                       packet.height == std::abs(m_streamFormat.biHeight)));
}

// The next file begins with a key frame, as in a re-encoded recording.
RecordedFrame CRecorder::writePacket(const EncodedPacket& packet, const char* timeText) {
    // Tested at key frames only; the packets before the next one still go into the current file
    // although it is near its limit.
    if (packet.keyFrame && nextFileWanted() && !continueInNextFile(m_next.pathNow(), "is full"))
        return RecordedFrame::Ended;
    if (!m_writer.writeVideo(packet.data, packet.size, packet.keyFrame) ||
        !m_writer.writeText(timeText))
        return endForFailure();
    // Cleared only after both writes succeeded, so the file begins with the key frame.
    m_waitKeyFrame = false;
    return RecordedFrame::Written;
}

CStr CRecorder::streamChange(const EncodedPacket& packet) {
    const char code[5] = {char(packet.code), char(packet.code >> 8), char(packet.code >> 16),
                          char(packet.code >> 24), 0};
    CStr change;
    change.format("the camera's stream changed to %s, %d x %d", code, packet.width, packet.height);
    return change;
}

// One file holds one stream format: the file ends with the old stream's
// last packet, and the next one, made for the new format, starts at the new
// stream's first key frame (the packets before it cannot be decoded). The
// next name may need the clock's next second.
RecordedFrame CRecorder::followStreamChange(const EncodedPacket& packet, const char* timeText) {
    constexpr unsigned kNameWait_ms = 1100;
    // m_format still describes the old stream here, so further packets of the new one come back to
    // this point until a key frame arrives.
    if (!packet.keyFrame)
        return RecordedFrame::Skipped;
    // Without a size in the packet the new file takes over the old size.
    if (packet.width > 0 && packet.height > 0) {
        m_format.header.biWidth = packet.width;
        m_format.header.biHeight = packet.height;
    }
    // Both formats must be updated before continueInNextFile, because openFile reads them through
    // videoCode and videoFormat to create the streams.
    m_format.code = packet.code;
    m_streamFormat = CompressedFormat(m_format.code, m_format.header.biWidth,
                                      std::abs(m_format.header.biHeight), 24, 0);
    CStr path;
    if (!m_next.freePath(path, kNameWait_ms))
        path = m_next.pathNow(); // refused by continueInNextFile as it exists
    if (!continueInNextFile(path, streamChange(packet).c_str()))
        return RecordedFrame::Ended;
    return writePacket(packet, timeText);
}

// The file stays as it is up to the last packet of the old stream.
RecordedFrame CRecorder::endForStreamChange(const EncodedPacket& packet) {
    // Name and count are copied before finish closes the writer, as the message below still needs
    // them.
    const CStr path = m_writer.fileName();
    const int32_t frames = m_writer.videoFrames();
    const CStr change = streamChange(packet);
    finish(change.c_str(), true);
    if (frames > 0)
        m_endMessage.format("The recording was stopped: %s.\n\nAVI file\n%s\nholds the %d "
                            "frames recorded before.",
                            change.c_str(), path.c_str(), frames);
    else
        m_endMessage.format("The recording was stopped: %s.\n\nNothing was recorded; the file "
                            "%s is removed.",
                            change.c_str(), path.c_str());
    return RecordedFrame::Ended;
}

// A recording that ended by itself tells the window once.
RecordedFrame CRecorder::reportEnd(RecordedFrame result) {
    // Other results pass through unchanged. m_endMessage is already set when the event goes out,
    // and takeEndMessage waits for m_lock, so the window finds the complete text.
    if (result == RecordedFrame::Ended) {
        m_recording.store(false);
        m_recordingStream.store(false);
        if (auto events = m_events.use())
            events->postMessage(MSG_RECORDING_ENDED, m_endKind, 0);
    }
    return result;
}

RecordedFrame CRecorder::compressAndWrite(const uint8_t* pixels, const char* timeText) {
    // The next file must begin with a key frame.
    const bool nextFile = nextFileWanted();
    // Asks the compressor for a key frame. If key is not set after the call, the frame still goes
    // into the current file and the next frame asks again.
    bool key = nextFile;
    int32_t size = CVideoCompressor::sizeBound(m_compressor.inputFormat());
    const uint8_t* data = nullptr;
    if (!m_compressor.compressFrame(pixels, key, size, data)) {
        // Only the first failure is logged, so a compressor that keeps failing does not flood the
        // log; finish reports the total.
        if (m_framesNotCompressed++ == 0) {
            CStr line;
            line.format("Recording %s: a frame could not be compressed: %s", m_writer.fileName(),
                        m_compressor.lastError());
            WriteLog(line.c_str());
        }
        return RecordedFrame::Skipped;
    }
    // The frame is compressed before the switch, so this key frame becomes the first one of the
    // new file.
    if (nextFile && key && !continueInNextFile(m_next.pathNow(), "is full"))
        return RecordedFrame::Ended;
    if (!m_writer.writeVideo(data, size, key) || !m_writer.writeText(timeText))
        return endForFailure();
    return RecordedFrame::Written;
}

// Two files of one recording never share a name: within the same second
// the current file takes a few more frames.
bool CRecorder::nextFileWanted() const {
    // Tested first, so ordinary frames cost neither a new name nor a look at the disk.
    if (!m_writer.nearLimit() || !m_next.isSet())
        return false;
    const CStr path = m_next.pathNow();
    return !path.equals(m_writer.fileName()) && !FileExists(path.c_str());
}

// Replaces the file only; the compressor's sequence goes on. The old file is closed and unmarked
// first, and the new one is marked before it exists, as in start.
bool CRecorder::continueInNextFile(const CStr& path, const char* why) {
    const CStr previous = m_writer.fileName();
    const int32_t frames = m_writer.videoFrames();
    m_writer.close();
    UnmarkFileInUse(previous.c_str());
    MarkFileInUse(path.c_str(), this);
    CStr reason;
    // Creating a file truncates one of the same name, so an existing recording would be lost
    // without this test.
    if (FileExists(path.c_str()))
        reason = "a file of that name exists";
    if (!reason.isEmpty() || !openFile(path.c_str(), reason)) {
        UnmarkFileInUse(path.c_str());
        // The previous file is already closed and unmarked, so the recording is ended here and not
        // through finish, which would do both again. The callers return Ended, and reportEnd tells
        // the window.
        m_active = false;
        m_recording.store(false);
        m_recordingStream.store(false);
        closeCompressor();
        CStr line;
        line.format("Recording stopped: %s, %d frames (the next file %s can not be created: %s)",
                    previous.c_str(), frames, path.c_str(), reason.c_str());
        WriteLog(line.c_str());
        m_endMessage.format("The recording was stopped: AVI file\n%s\ncan not be created (%s).\n\n"
                            "The file before it holds the frames recorded so far:\n%s",
                            path.c_str(), reason.c_str(), previous.c_str());
        return false;
    }
    CStr line;
    line.format("Recording continued: %s %s after %d frames, next file %s", previous.c_str(), why,
                frames, path.c_str());
    WriteLog(line.c_str());
    return true;
}

RecordedFrame CRecorder::endForFailure() {
    const CStr path = m_writer.fileName();
    const int32_t frames = m_writer.videoFrames();
    // Copied before finish, whose close works on the same writer and could replace the error text.
    const CStr error = m_writer.lastError();
    CStr reason;
    reason.format("writing failed: %s", error.c_str());
    finish(reason.c_str(), true);
    if (frames > 0)
        m_endMessage.format("The recording was stopped: AVI file\n%s\ncan not be written (%s).\n\n"
                            "The file holds the %d frames recorded before.",
                            path.c_str(), error.c_str(), frames);
    else
        m_endMessage.format("The recording was stopped: AVI file\n%s\ncan not be written (%s).\n\n"
                            "Nothing was recorded; the file is removed.",
                            path.c_str(), error.c_str());
    return RecordedFrame::Ended;
}

RecordedFrame CRecorder::endForFullDisk() {
    const CStr path = m_writer.fileName();
    const int32_t frames = m_writer.videoFrames();
    finish("its disk is almost full and nothing of ours is left to delete", true);
    // Travels with the event as its first parameter. frame and packet reset it to 0 before each
    // sample, so other endings do not carry it.
    m_endKind = RECORDING_ENDED_DISK_FULL;
    m_endMessage.format("The recording was stopped: the disk of AVI file\n%s\nis almost full, and "
                        "no older recording or picture is left to delete.\n\n"
                        "The file holds the %d frames recorded before.",
                        path.c_str(), frames);
    return RecordedFrame::Ended;
}

void CRecorder::stop(const char* reason) {
    // Cleared before waiting for the lock, so that new frames turn back at once; a frame being
    // written is finished first.
    m_recording.store(false);
    m_recordingStream.store(false);
    CAutoLock hold(m_lock);
    // A recording stopped from outside keeps its file even when it holds no frames.
    finish(reason, false);
}

void CRecorder::finish(const char* reason, bool removeWhenEmpty) {
    // Makes a second call harmless: stopping a recording that already ended by itself closes,
    // deletes and logs nothing.
    if (!m_active)
        return;
    m_active = false;
    m_recording.store(false);
    m_recordingStream.store(false);
    const CStr path = m_writer.fileName();
    const int32_t frames = m_writer.videoFrames();
    m_writer.close();
    UnmarkFileInUse(path.c_str());
    closeCompressor();
    // The order matters: unlink runs only when removal was asked for and no frame was written, and
    // the log speaks of a removal only if unlink succeeded.
    const bool removed = removeWhenEmpty && frames == 0 && unlink(path.c_str()) == 0;
    CStr line;
    line.format("Recording stopped: %s, %d frames (%s)%s", path.c_str(), frames, reason,
                removed ? "; the empty file is removed" : "");
    if (m_framesNotCompressed > 0) {
        CStr lost;
        lost.format("; %llu frames could not be compressed",
                    static_cast<unsigned long long>(m_framesNotCompressed));
        line.append(lost.c_str());
    }
    WriteLog(line.c_str());
}

// Hands the text over once; a second call returns false until another recording ends by itself.
bool CRecorder::takeEndMessage(CStr& out) {
    CAutoLock hold(m_lock);
    if (m_endMessage.isEmpty())
        return false;
    out = m_endMessage;
    m_endMessage = "";
    return true;
}

// The lock keeps the change from falling into the middle of a write or a switch of files. The
// writer refuses it while a file is open, and that answer is passed on.
bool CRecorder::setLimits(const AviWriterLimits& limits) {
    CAutoLock hold(m_lock);
    return m_writer.setLimits(limits);
}

void CRecorder::setWriteFaults(IWriteFaults* faults) {
    CAutoLock hold(m_lock);
    m_writer.setWriteFaults(faults);
}
