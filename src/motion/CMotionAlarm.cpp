#include "CMotionAlarm.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "AlarmFileName.h"
#include "CAlarmSound.h"
#include "ProgramStart.h"
#include "base/AppGlobals.h"
#include "base/CMsgQueue.h"
#include "base/DateTime.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/OperatorNotice.h"
#include "events/CEventRecord.h"
#include "net/CDeliveryWorker.h"
#include "net/CMailMessage.h"
#include "net/COutbox.h"
#include "record/CompressorCatalog.h"
#include "record/FilesInUse.h"
#include "settings/CPanelValues.h"

std::atomic<bool> CMotionAlarm::s_programStarted{false};

namespace {

constexpr const char* kMailSubject = "Motion";
constexpr const char* kMailBody = "Dear sir,\n\tOmbrel Video Capture found motion on camera "
                                  "%s,please see the attachment for the details.";

void RemoveFile(const CStr& path, const char* what) {
    if (unlink(path.c_str()) == 0) {
        CEventRecord::FileDeleted(path.c_str());
        return;
    }
    if (errno == ENOENT)
        return;
    CStr line;
    line.format("Motion alarm: the %s %s cannot be deleted: %s", what, path.c_str(),
                strerror(errno));
    WriteLog(line.c_str());
}

} // namespace

CMotionAlarm::CMotionAlarm(CCaptureDevice* device, const CPanelValues* values, AlarmLinks links)
    : CMotionDetector(device), m_device(device), m_values(values), m_links(std::move(links)) {
    if (values)
        setHoldTimeSource([values] { return values->holdTime_s(); });
    if (!m_links.cameraName.isEmpty())
        setCameraName(m_links.cameraName.c_str());
    if (m_device)
        m_device->setMotionAlarm(this);
}

// Both threads end while the overrides can still run; only then does the
// device stop asking this object. A clip still open keeps its frames.
CMotionAlarm::~CMotionAlarm() {
    enable(false);
    if (!m_clipPath.isEmpty())
        m_clip.stop("the camera closes");
    if (m_device)
        m_device->setMotionAlarm(nullptr);
}

CStr CMotionAlarm::TimeText(const SYSTEMTIME& time) {
    return AlarmTimeText(time);
}

void CMotionAlarm::onMotionFrame(CVideoFrame* frame) {
    const PanelSnapshot values = m_values ? m_values->snapshot() : PanelSnapshot();
    const CStr ts = TimeText(frame->time);
    if (m_firstFrame)
        holdSound(values);
    noteFrame(*frame);
    const bool picturesWanted = values.savePic || values.ftpPic || values.mailPic;
    const bool clipWanted = values.makesClip();
    if ((picturesWanted || clipWanted) && m_zipName.isEmpty())
        m_zipName = AlarmArchiveName(ts);
    if (picturesWanted)
        savePicture(*frame, ts, values);
    // Before the clip's first frame, which brings the seconds before the
    // event with it and may take a while.
    if (m_firstFrame)
        tellEventStart(*frame);
    if (clipWanted)
        recordClip(*frame, ts, values);
    if (!clipWanted && !m_clipPath.isEmpty())
        dropClip();
    startProgram(values);
    m_firstFrame = false;
}

void CMotionAlarm::onMotionEnd() {
    const PanelSnapshot values = m_values ? m_values->snapshot() : PanelSnapshot();
    releaseSound(values);
    noteEnd();
    m_firstFrame = true;
    m_clipFailLogged = false;
    m_programFailLogged = false;
    m_pictureFolderFailSaid = false;
    m_clipFolderFailSaid = false;
    if (m_programStartsSkipped > 0) {
        CStr line;
        line.format("Motion alarm on camera %s: %llu program starts left out, the program "
                    "started before still ran",
                    cameraName(), static_cast<unsigned long long>(m_programStartsSkipped));
        WriteLog(line.c_str());
        m_programStartsSkipped = 0;
    }
    const bool clipArchived = (values.mailAvi || values.ftpAvi) && !m_zipName.isEmpty();
    if (!m_clipPath.isEmpty()) {
        m_clip.stop("the motion event ended");
        if (clipArchived)
            m_archive.addFile(m_clipPath.c_str());
    }
    CStr bundle;
    const bool built = !m_zipName.isEmpty() && m_archive.fileCount() > 0 && buildArchive(bundle);
    m_archive.clearFiles();
    finishClip(values.saveAvi, !clipArchived || built);
    if (built)
        handOver(bundle, values);
    m_zipName = "";
    tellEventEnd();
}

// The archive is made inside a bundle of the outbox, so that it never lies
// outside the outbox without its jobs; where the outbox cannot take one, in
// the program folder, kept there for the operator.
bool CMotionAlarm::buildArchive(CStr& bundle) {
    COutbox outbox(outboxFolder().c_str(), 0);
    if (!outbox.openBundle(bundle))
        bundle = "";
    m_archive.setArchive(bundle.isEmpty() ? g_appDir.c_str() : bundle.c_str(), m_zipName.c_str());
    if (m_archive.archive(false) && FileExists(m_archive.archivePath().c_str())) {
        noteFile(CEventRecord::FileKind::Archive, m_archive.archivePath());
        return true;
    }
    if (!bundle.isEmpty())
        outbox.dropBundle(bundle);
    return false;
}

// The event's jobs are made in the bundle and moved into the outbox as one;
// a mail that cannot be made leaves the upload to go on.
void CMotionAlarm::handOver(const CStr& bundle, const PanelSnapshot& values) {
    const CStr folder = outboxFolder();
    COutbox outbox(folder.c_str(), 0);
    const CStr archivePath = m_archive.archivePath();
    const bool mailWanted = values.mailPic || values.mailAvi;
    const bool uploadWanted = values.ftpPic || values.ftpAvi;
    bool mailed = false, uploaded = false;
    if (!bundle.isEmpty()) {
        CMailMessage mail;
        mailed =
            mailWanted && composeMail(archivePath, values, mail) && outbox.bundleMail(bundle, mail);
        uploaded =
            uploadWanted && outbox.bundleUpload(bundle, archivePath.c_str(), m_zipName.c_str());
        if (mailed && !uploadWanted)
            RemoveFile(archivePath, "archive");
        if ((mailed || uploaded) &&
            !CDeliveryWorker::PostBundle(bundle, folder.c_str(), deliveryThread(), m_eventId))
            mailed = uploaded = false;
    }
    if (mailed == mailWanted && uploaded == uploadWanted)
        return;
    // What could not be handed over is kept for the operator, who must hear
    // of it: the alarm will not arrive by itself.
    CStr text;
    if (uploaded)
        text = "the alarm mail cannot be queued for sending (see the log); the upload goes on";
    else
        text.format("the alarm cannot be queued for sending (see the log); its archive %s is kept",
                    FileExists(archivePath.c_str()) ? archivePath.c_str() : bundle.c_str());
    tellOperator(text);
}

// The looping sound is held once per event and camera; the play count is
// shared by all cameras.
void CMotionAlarm::holdSound(const PanelSnapshot& values) {
    if (!values.playSound || !m_links.sound)
        return;
    m_links.sound->play(true);
    m_holdsSound = true;
}

// With "Play repeatly" the hold passes to the operator's "Stop sound". Only
// a camera that holds a count lets one go, so unticking the sound during
// an event never silences another camera's.
void CMotionAlarm::releaseSound(const PanelSnapshot& values) {
    if (!m_holdsSound)
        return;
    m_holdsSound = false;
    if (!values.repeatSound)
        m_links.sound->stop();
}

void CMotionAlarm::savePicture(const CVideoFrame& frame, const CStr& ts,
                               const PanelSnapshot& values) {
    CStr path;
    if (!AlarmFilePath(values.pictureFolder, cameraName(), ts, "jpg", path)) {
        WriteLog("Motion alarm: no picture is saved, no picture folder is set");
        return;
    }
    if (!folderReady(values.pictureFolder, m_pictureFolderFailSaid))
        return;
    if (!ConvertFrame(frame, m_picture)) {
        WriteLog("Motion alarm: a motion frame is not a 24-bit picture; no picture is saved");
        return;
    }
    // SavePicture logs its own failures; a picture that failed is not archived.
    const CFileInUse writing(path.c_str());
    if (!SavePicture(m_picture, PictureType::Jpeg, path.c_str()))
        return;
    noteFile(CEventRecord::FileKind::Picture, path);
    if (values.mailPic || values.ftpPic)
        m_archive.addFile(path.c_str());
}

void CMotionAlarm::recordClip(const CVideoFrame& frame, const CStr& ts,
                              const PanelSnapshot& values) {
    if (m_clipPath.isEmpty()) {
        if (!openClip(ts, values))
            return;
        recordRecentFrames(frame, values);
    }
    m_clip.frame(frame.pixels.data(), frame.pixels.length(), frame.header, ts.c_str());
}

bool CMotionAlarm::openClip(const CStr& ts, const PanelSnapshot& values) {
    CStr path;
    if (!AlarmFilePath(values.aviFolder, cameraName(), ts, "avi", path)) {
        logOncePerEvent(m_clipFailLogged, "no clip is recorded", "no clip folder is set");
        return false;
    }
    if (!folderReady(values.aviFolder, m_clipFolderFailSaid))
        return false;
    const CompressorEntry* compressor = FindCompressorByName(kClipCompressor);
    if (!compressor) {
        logOncePerEvent(m_clipFailLogged, "no clip is recorded",
                        "no installed compressor is described as \"divx\"");
        return false;
    }
    RecordingFormat format;
    if (!m_device ||
        !m_device->recordingFormat(compressor->info.handler, kClipQuality_pct, format)) {
        logOncePerEvent(m_clipFailLogged, "no clip is recorded",
                        "the camera's format cannot be read");
        return false;
    }
    if (m_clip.start(path.c_str(), format, CRecordingNamer()) != RecordingStartError::None) {
        logOncePerEvent(m_clipFailLogged, path.c_str(), m_clip.startError());
        return false;
    }
    m_clipPath = path;
    noteFile(CEventRecord::FileKind::Clip, path);
    return true;
}

// The clip begins with the frames of the last PRE_SECONDS before its first
// motion frame, each with its own capture time; the ring holds every frame
// the frame thread saw, so none is missing or repeated at the join.
void CMotionAlarm::recordRecentFrames(const CVideoFrame& first, const PanelSnapshot& values) {
    std::vector<CRecentFrames::Entry> frames;
    m_recent.takeBefore(first.time, Schema::PRE_SECONDS_RANGE.clamp(values.preEvent_s), frames);
    CVideoFrame picture;
    for (const CRecentFrames::Entry& entry : frames) {
        // Frames from before the camera changed its size cannot join the clip.
        if (entry.header.biWidth != first.header.biWidth ||
            entry.header.biHeight != first.header.biHeight)
            continue;
        if (!CRecentFrames::Decode(entry, picture)) {
            logOncePerEvent(m_clipFailLogged, "a frame before the event is left out",
                            "its JPEG does not decode");
            continue;
        }
        m_clip.frame(picture.pixels.data(), picture.pixels.length(), picture.header,
                     TimeText(entry.time).c_str());
    }
}

// Streaming and frame thread. A ring nobody wants any more is let go at
// once, so its memory goes when detection stops, PRE_SECONDS becomes 0 or
// no clip is ticked any more.
int CMotionAlarm::recentSeconds() {
    const int keep_s = isRunning() && m_values ? m_values->clipPreEvent_s() : 0;
    if (keep_s == 0 && m_recentHeld.exchange(false))
        m_recent.clear();
    return keep_s;
}

// A frame nobody wanted whole came at half size from the camera, in YUV
// planes where it decodes to them; one the detector or a recording had
// whole is halved here unless its YUV planes came beside it.
void CMotionAlarm::offerRecent(const CSampleExchange::Sample& sample, const SYSTEMTIME& time) {
    const int keep_s = recentSeconds();
    if (keep_s == 0)
        return;
    m_recentHeld.store(true);
    if (sample.half && sample.halfIsYuv)
        m_recent.keepHalfYuv(sample.half, sample.halfLength, sample.header, time, keep_s);
    else if (sample.pixels)
        m_recent.keep(sample.pixels, sample.length, sample.header, time, keep_s);
    else
        m_recent.keepHalf(sample.half, sample.halfLength, sample.header, time, keep_s);
}

// Nothing asks for the clip any more: it goes.
void CMotionAlarm::dropClip() {
    m_clip.stop("the motion clip is no longer wanted");
    RemoveFile(m_clipPath, "clip");
    m_clipPath = "";
}

// A clip nobody keeps goes once it is safe in the archive; one that could
// not be archived stays, so that the event's video is never lost.
void CMotionAlarm::finishClip(bool keep, bool archivedOrUnwanted) {
    if (m_clipPath.isEmpty())
        return;
    if (!keep && archivedOrUnwanted) {
        RemoveFile(m_clipPath, "clip");
    } else if (!keep) {
        CStr line;
        line.format("Motion alarm: the clip %s is kept, its archive could not be written",
                    m_clipPath.c_str());
        WriteLog(line.c_str());
    }
    m_clipPath = "";
}

bool CMotionAlarm::composeMail(const CStr& archivePath, const PanelSnapshot& values,
                               CMailMessage& mail) const {
    mail.from = values.mailFrom;
    mail.addRecipient(values.mailTo.c_str(), nullptr);
    mail.subject = kMailSubject;
    mail.body.format(kMailBody, cameraName());
    if (mail.addAttachment(archivePath.c_str()) && mail.compose())
        return true;
    CStr line;
    line.format("Motion alarm: the alarm mail with %s cannot be composed", archivePath.c_str());
    WriteLog(line.c_str());
    return false;
}

CStr CMotionAlarm::outboxFolder() const {
    return m_links.outboxFolder.isEmpty() ? COutbox::DefaultFolder() : m_links.outboxFolder;
}

uint32_t CMotionAlarm::deliveryThread() const {
    return m_links.deliveryThread ? m_links.deliveryThread() : 0;
}

// At every motion frame, or once per run of the program with "Execute only
// one time"; a start that failed is tried again at the next frame. A camera
// starts its program again only once the previous start has ended, so that
// a program slower than the frames does not pile up.
void CMotionAlarm::startProgram(const PanelSnapshot& values) {
    if (!values.execProgram || (s_programStarted.load() && values.programOnce))
        return;
    if (m_programRunning->load()) {
        ++m_programStartsSkipped;
        return;
    }
    CStr reason;
    m_programRunning->store(true);
    const std::shared_ptr<std::atomic<bool>> running = m_programRunning;
    if (StartProgram(values.program.c_str(), reason, [running] { running->store(false); })) {
        s_programStarted.store(true);
        return;
    }
    m_programRunning->store(false);
    logOncePerEvent(m_programFailLogged, "the program is not started", reason.c_str());
}

// A missing folder is made at the first frame that needs it; one that cannot
// be made is said once per event, not at every frame.
bool CMotionAlarm::folderReady(const CStr& folder, bool& said) {
    CStr text;
    if (MakeAlarmFolder(folder, text))
        return true;
    if (!said) {
        said = true;
        CStr line;
        line.format("Motion alarm on camera %s: %s", cameraName(), text.c_str());
        WriteLog(line.c_str());
        tellOperator(text);
    }
    return false;
}

// The event record learns of the event at its first frame.
void CMotionAlarm::noteFrame(const CVideoFrame& frame) {
    if (m_firstFrame) {
        m_eventId = CEventRecord::NewEventId();
        m_eventStart = frame.time;
        m_eventFrames = 0;
        m_largestChange_pct = 0;
        CEventRecord::EventStarted(m_eventId, cameraName(), frame.time);
    }
    ++m_eventFrames;
    if (frameChange_pct() > m_largestChange_pct)
        m_largestChange_pct = frameChange_pct();
}

// Called before the clip and the archive end, whose notes follow the end's.
void CMotionAlarm::noteEnd() {
    if (m_eventId == 0)
        return;
    SYSTEMTIME now;
    GetLocalTime(now);
    int64_t start_100ns = 0, end_100ns = 0;
    const int64_t length_ms =
        LocalTimeToUtc_100ns(m_eventStart, start_100ns) && LocalTimeToUtc_100ns(now, end_100ns)
            ? (end_100ns - start_100ns) / 10000
            : 0;
    CEventRecord::EventEnded(m_eventId, now, length_ms, m_largestChange_pct, m_eventFrames);
    m_eventEnd = now;
}

void CMotionAlarm::noteFile(CEventRecord::FileKind kind, const CStr& path) {
    CEventRecord::FileMade(m_eventId, kind, path.c_str());
    if (!m_links.events)
        return;
    m_eventFiles.emplace_back(path.c_str());
    if (kind == CEventRecord::FileKind::Picture && m_firstPicture.empty())
        m_firstPicture = path.c_str();
}

// One JPEG per event, made only when someone listens.
void CMotionAlarm::tellEventStart(const CVideoFrame& frame) {
    if (!m_links.events)
        return;
    AlarmEventNote note;
    note.start = m_eventStart;
    note.largestChange_pct = m_largestChange_pct;
    note.frames = m_eventFrames;
    note.firstPicture = m_firstPicture;
    auto jpeg = std::make_shared<std::vector<uint8_t>>();
    if (CRecentFrames::Encode(frame.pixels.data(), frame.pixels.length(), frame.header,
                              kClipQuality_pct, *jpeg))
        note.firstJpeg = std::move(jpeg);
    else
        logOncePerEvent(m_eventPictureFailLogged, "the event's first picture is not passed on",
                        "the frame cannot be made a JPEG");
    m_eventTold = true;
    m_links.events->alarmEventStarted(note);
}

// Files the event made and already let go (a clip in its archive, a mailed
// archive) are left out.
void CMotionAlarm::tellEventEnd() {
    if (!m_links.events || !m_eventTold)
        return;
    AlarmEventNote note;
    note.start = m_eventStart;
    note.end = m_eventEnd;
    note.largestChange_pct = m_largestChange_pct;
    note.frames = m_eventFrames;
    note.firstPicture = m_firstPicture;
    for (const std::string& file : m_eventFiles)
        if (FileExists(file.c_str()))
            note.files.push_back(file);
    m_eventFiles.clear();
    m_firstPicture.clear();
    m_eventTold = false;
    m_eventPictureFailLogged = false;
    m_links.events->alarmEventEnded(note);
}

void CMotionAlarm::tellOperator(const CStr& text) {
    CStr notice;
    notice.format("%s: %s", cameraName(), text.c_str());
    PostOperatorNotice(notice.c_str());
}

// A failure that repeats at every frame of an event is logged at its first.
void CMotionAlarm::logOncePerEvent(bool& logged, const char* what, const char* reason) {
    if (logged)
        return;
    logged = true;
    CStr line;
    line.format("Motion alarm on camera %s: %s: %s", cameraName(), what, reason);
    WriteLog(line.c_str());
}
