/*
 * Keeps the open camera sessions under index numbers, lets other threads query and command them,
 * and tells listeners what changes. Two locks share the work: m_tellLock puts changes and their
 * notices in one order and guards the listener list, while m_lock guards the entries and is held
 * only briefly. Where both are needed, m_tellLock is taken first. Listeners are called with
 * m_tellLock held but m_lock free, so a callback may call cameras, command or the frame methods,
 * but would deadlock in any method that takes m_tellLock.
 */
#include "CSessionDirectory.h"

#include <algorithm>

#include "CCameraSession.h"
#include "base/CMsgQueue.h"
#include "capture/CCaptureDevice.h"
#include "capture/CVideoFrame.h"

std::vector<CameraState> CSessionDirectory::cameras() const {
    std::vector<CameraState> out;
    std::lock_guard<std::mutex> lock(m_lock);
    out.reserve(m_entries.size());
    for (const auto& entry : m_entries) {
        out.push_back(entry.second.state);
        // The rate is measured at each query; the one in the stored state is not kept up to date.
        out.back().fps = entry.second.session->measuredFps();
    }
    return out;
}

// Posted under the lock: the session cannot leave while its mailbox is used.
bool CSessionDirectory::command(int32_t index, RemoteCommand what) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(index);
    if (found == m_entries.end())
        return false;
    return found->second.session->postMessage(MSG_REMOTE_COMMAND, static_cast<uintptr_t>(what), 0);
}

// Under the lock, for the same reason as a command.
bool CSessionDirectory::askFrame(int32_t index) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(index);
    CCaptureDevice* device = found == m_entries.end() ? nullptr : found->second.session->device();
    if (!device)
        return false;
    // Only raises a flag on the device; the picture is fetched later with takeAskedFrame.
    device->requestFrame.store(true);
    return true;
}

bool CSessionDirectory::takeAskedFrame(int32_t index, CVideoFrame& out) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(index);
    CCaptureDevice* device = found == m_entries.end() ? nullptr : found->second.session->device();
    // While the flag is still up the request is unanswered, so the caller gets false and can ask
    // again later.
    if (!device || device->requestFrame.load())
        return false;
    return device->takeLatest(out) && out.pixels.length() > 0;
}

// The new listener hears of every camera already open. As m_tellLock is held throughout, no camera
// can enter or leave in between, so none is missed or told twice.
void CSessionDirectory::addListener(ISessionDirectoryListener* listener) {
    std::lock_guard<std::mutex> tell(m_tellLock);
    m_listeners.push_back(listener);
    for (const CameraState& state : cameras())
        listener->cameraAdded(state);
}

// Waits for a notice in progress, so once this returns the listener gets no further calls and may
// be destroyed.
void CSessionDirectory::removeListener(ISessionDirectoryListener* listener) {
    std::lock_guard<std::mutex> tell(m_tellLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

int32_t CSessionDirectory::enter(CCameraSession* session, const CameraState& state) {
    std::lock_guard<std::mutex> tell(m_tellLock);
    CameraState told = state;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Indexes count up and are not handed out again when a camera leaves, so an old index
        // finds nothing rather than another camera.
        told.index = m_nextIndex++;
        // Motion begins as false whatever the caller passed; after that only eventStarted and
        // eventEnded change it.
        told.motion = false;
        m_entries[told.index] = Entry{session, told};
    }
    told.fps = session->measuredFps();
    for (ISessionDirectoryListener* listener : m_listeners)
        listener->cameraAdded(told);
    return told.index;
}

void CSessionDirectory::update(int32_t index, const CameraState& state) {
    std::lock_guard<std::mutex> tell(m_tellLock);
    CameraState told;
    if (change(index, &state, nullptr, told))
        tellChanged(told);
}

void CSessionDirectory::leave(int32_t index) {
    std::lock_guard<std::mutex> tell(m_tellLock);
    CameraState told;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_entries.find(index);
        if (found == m_entries.end())
            return;
        told = found->second.state;
        // Erased before the listeners hear of it: a command sent from cameraRemoved already
        // returns false.
        m_entries.erase(found);
    }
    for (ISessionDirectoryListener* listener : m_listeners)
        listener->cameraRemoved(told);
}

void CSessionDirectory::eventStarted(int32_t index, const AlarmEventNote& note) {
    std::lock_guard<std::mutex> tell(m_tellLock);
    CameraEvent event;
    if (!eventOf(index, note, event))
        return;
    const bool on = true;
    CameraState told;
    // Motion goes on before the event is told, and eventEnded tells the event before motion goes
    // off, so a listener sees the event inside the motion. If motion was on already, cameraChanged
    // is skipped but the event is still told.
    if (change(index, nullptr, &on, told))
        tellChanged(told);
    for (ISessionDirectoryListener* listener : m_listeners)
        listener->eventStarted(event);
}

void CSessionDirectory::eventEnded(int32_t index, const AlarmEventNote& note) {
    std::lock_guard<std::mutex> tell(m_tellLock);
    CameraEvent event;
    if (!eventOf(index, note, event))
        return;
    for (ISessionDirectoryListener* listener : m_listeners)
        listener->eventEnded(event);
    const bool off = false;
    CameraState told;
    if (change(index, nullptr, &off, told))
        tellChanged(told);
}

// Changes the stored state and fills out only if something differs. A null owner or motion leaves
// that part alone: an update with connected, detecting and recording as stored returns false, and
// nobody is told.
bool CSessionDirectory::change(int32_t index, const CameraState* owner, const bool* motion,
                               CameraState& out) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(index);
    if (found == m_entries.end())
        return false;
    CameraState& state = found->second.state;
    const CameraState before = state;
    if (owner) {
        state.connected = owner->connected;
        state.detecting = owner->detecting;
        state.recording = owner->recording;
    }
    if (motion)
        state.motion = *motion;
    if (state == before)
        return false;
    out = state;
    // The rate goes only into the copy, so a different frame rate alone never counts as a change.
    out.fps = found->second.session->measuredFps();
    return true;
}

bool CSessionDirectory::eventOf(int32_t index, const AlarmEventNote& note,
                                CameraEvent& event) const {
    event.index = index;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_entries.find(index);
        if (found == m_entries.end())
            return false;
        // Only the camera's name needs m_lock; the rest comes from the caller's note.
        event.camera = found->second.state.name;
    }
    event.start = note.start;
    event.end = note.end;
    event.largestChange_pct = note.largestChange_pct;
    event.frames = note.frames;
    event.files = note.files;
    event.firstPicture = note.firstPicture;
    event.firstJpeg = note.firstJpeg;
    return true;
}

// The caller holds m_tellLock, which guards m_listeners, and has released m_lock.
void CSessionDirectory::tellChanged(const CameraState& state) {
    for (ISessionDirectoryListener* listener : m_listeners)
        listener->cameraChanged(state);
}
