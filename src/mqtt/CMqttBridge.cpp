/*
 * Carries camera news to an MQTT broker and the broker's commands back to the cameras, through one
 * thread. The listener calls put notes into a locked box and write to an eventfd; loop wakes in
 * poll, turns the notes into messages and hands them to m_client in flush. Retained topics live in
 * m_retained with a mark in m_unsent, so that a reconnection can send them again, while events and
 * frame rates pass through the bounded m_waiting. start must fill the configuration, the eventfd
 * and the directory before the thread runs, and stop waits for the thread before closing the
 * eventfd.
 */
#include "CMqttBridge.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "MqttNames.h"
#include "base/Log.h"
#include "base/OperatorNotice.h"
#include "session/CProgramCore.h"
#include "session/CSessionDirectory.h"

namespace {

constexpr size_t kMostNotes = 1024;
// Caps each poll, so the client's keep-alive work and the frame rate clock get a turn about once a
// second even when nothing happens.
constexpr int kIdleWait_ms = 1000;
constexpr int kGoodbyeWait_ms = 1000;
constexpr size_t kShownPayload = 40;

void Log(const std::string& text) {
    WriteLog(("MQTT: " + text).c_str());
}

// Outside input in the log: printable ASCII only, and not much of it.
std::string Shown(const std::string& payload) {
    std::string out;
    for (const unsigned char c : payload.substr(0, kShownPayload))
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return payload.size() > kShownPayload ? out + "..." : out;
}

// True when the topic ends in the leaf with something before it: "yard/detection/set" (18 bytes)
// is compared from byte 4 with the 14 bytes of "/detection/set", while "/detection/set" alone
// fails the size test.
bool Leaf(const std::string& topic, const std::string& leaf) {
    return topic.size() > leaf.size() &&
           topic.compare(topic.size() - leaf.size(), leaf.size(), leaf) == 0;
}

} // namespace

bool CMqttBridge::start(CProgramCore& core) {
    // A running thread reads m_config without a lock, so it has to end before the configuration is
    // read anew.
    stop();
    CStr refusal;
    const MqttConfigRead read = ReadMqttConfig(core.settings(), m_config, refusal);
    if (read == MqttConfigRead::Off)
        return false;
    if (read == MqttConfigRead::Refused) {
        Log(std::string("not started: ") + refusal.c_str());
        PostOperatorNotice((std::string("MQTT is not started: ") + refusal.c_str()).c_str());
        return false;
    }
    // Non-blocking, so that neither a camera's thread writing to it nor the reading thread can
    // hang on it.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        Log(std::string("not started: no wake-up for its thread: ") + strerror(errno));
        return false;
    }
    m_directory = &core.directory();
    m_stopping.store(false);
    if (!StartThread(&CMqttBridge::threadEntry, this, m_thread, "mqtt")) {
        Log(std::string("not started: its thread cannot be started: ") + strerror(errno));
        close(m_wakeFd);
        m_wakeFd = -1;
        return false;
    }
    // Listening comes last, so a failed start has no listener to take back. Notes may arrive
    // before loop has begun; they stay in the box, which loop does not clear.
    m_directory->addListener(this);
    return true;
}

// m_wakeFd doubles as the mark of a started bridge: a second stop, or one after a failed start,
// returns at once.
void CMqttBridge::stop() {
    if (m_wakeFd < 0)
        return;
    // The listener goes first, because hand writes to the eventfd that is closed below.
    m_directory->removeListener(this);
    // Set before the wake-up is written; the other way round the thread could wake, still read
    // false and go back to sleep.
    m_stopping.store(true);
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof one) < 0)
        Log(std::string("the thread cannot be woken to end: ") + strerror(errno));
    WaitThreadEnd(m_thread, 10);
    close(m_wakeFd);
    m_wakeFd = -1;
    std::lock_guard<std::mutex> lock(m_inboxLock);
    m_inbox.clear();
}

void CMqttBridge::cameraAdded(const CameraState& state) {
    hand({Note::Kind::Added, state, {}});
}

void CMqttBridge::cameraChanged(const CameraState& state) {
    hand({Note::Kind::Changed, state, {}});
}

void CMqttBridge::cameraRemoved(const CameraState& state) {
    hand({Note::Kind::Removed, state, {}});
}

void CMqttBridge::eventStarted(const CameraEvent& event) {
    hand({Note::Kind::Started, {}, event});
}

void CMqttBridge::eventEnded(const CameraEvent& event) {
    hand({Note::Kind::Ended, {}, event});
}

// A change waiting for the same camera is replaced, as only the latest
// state counts; the box is bounded for a thread that hangs in a name lookup.
void CMqttBridge::hand(Note note) {
    {
        std::lock_guard<std::mutex> lock(m_inboxLock);
        // Only the newest note is compared, which keeps the order of news: two changes of camera 1
        // in a row become one, but change, event start, change stay three notes. The replacement
        // works in a full box too, as it adds nothing.
        if (note.kind == Note::Kind::Changed && !m_inbox.empty() &&
            m_inbox.back().kind == Note::Kind::Changed &&
            m_inbox.back().state.index == note.state.index)
            m_inbox.back() = std::move(note);
        else if (m_inbox.size() < kMostNotes)
            m_inbox.push_back(std::move(note));
        else
            ++m_notesLeftOut;
    }
    // Written after the note is in the box and the lock is released, so the woken thread finds the
    // note and need not wait for this one. EAGAIN means the counter is full, so a wake-up is
    // already pending and nothing is lost.
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
        Log(std::string("the thread cannot be woken: ") + strerror(errno));
}

void CMqttBridge::threadEntry(void* self) {
    static_cast<CMqttBridge*>(self)->loop();
}

void CMqttBridge::loop() {
    // What an earlier run left behind is cleared here, on the thread that owns it.
    m_retained.clear();
    m_unsent.clear();
    m_waiting.clear();
    m_cameraOfLevel.clear();
    m_nameOfIndex.clear();
    m_backoff.reset();
    m_lastLoss.clear();
    // Kept like any other state, so each new connection sends "online" again and overwrites the
    // "offline" that the will may have left at the broker.
    keepRetained({AvailabilityTopic(m_config.topic), "online", true});
    // Due at once, so the first pass connects without a wait.
    m_nextTry = Clock::now();
    m_nextFps = Clock::now() + std::chrono::milliseconds(m_fpsInterval_ms);
    while (!m_stopping.load()) {
        if (!m_client.isOpen() && Clock::now() >= m_nextTry)
            tryConnect();
        // The eventfd is emptied here, before takeNotes empties the box. A note that arrives in
        // between is taken in this pass, and its write merely causes one extra wake-up; in the
        // reverse order it could lie there until the next timeout.
        waitForWork();
        takeNotes();
        if (Clock::now() >= m_nextFps)
            publishFrameRates();
        flush();
    }
    sayGoodbye();
}

void CMqttBridge::waitForWork() {
    int wait_ms = kIdleWait_ms;
    if (!m_client.isOpen()) {
        // Without a connection the sleep ends when the next try is due: 400 ms to go gives 400,
        // 4000 gives 1000, and a time already past gives 0 rather than a negative number, which
        // poll takes as no limit.
        const auto until =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_nextTry - Clock::now());
        wait_ms = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(wait_ms, until.count())));
    }
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_client.socket(), 0, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    // POLLOUT is asked for only while output is pending, since a writable socket would otherwise
    // end every poll at once.
    fds[1].events = static_cast<short>(POLLIN | (m_client.wantsWrite() ? POLLOUT : 0));
    if (poll(fds, count, wait_ms) < 0 && errno != EINTR)
        Log(std::string("waiting failed: ") + strerror(errno));
    uint64_t wakes = 0;
    // One read sets the counter back to zero, however many notes were written since, so a burst
    // costs one wake-up.
    if (fds[0].revents & POLLIN)
        (void)!read(m_wakeFd, &wakes, sizeof wakes);
    // Called even when the socket reported nothing, because pump also does the library's timed
    // work. It may lose the connection and call mqttLost before it returns.
    if (count == 2)
        m_client.pump(fds[1].revents & (POLLIN | POLLHUP | POLLERR),
                      (fds[1].revents & POLLOUT) || m_client.wantsWrite());
}

void CMqttBridge::takeNotes() {
    std::deque<Note> notes;
    uint64_t leftOut = 0;
    {
        // The whole box is swapped out, so the camera threads wait only for the swap and not for
        // the building of messages.
        std::lock_guard<std::mutex> lock(m_inboxLock);
        notes.swap(m_inbox);
        leftOut = m_notesLeftOut;
        m_notesLeftOut = 0;
    }
    if (leftOut > 0)
        Log(std::to_string(leftOut) +
            " camera changes and events left out: the thread was held up");
    for (const Note& note : notes)
        apply(note);
}

void CMqttBridge::apply(const Note& note) {
    switch (note.kind) {
    case Note::Kind::Added:
        // Commands name a camera by topic level and the directory knows it by index; these two
        // maps join them and are kept in step by Added and Removed.
        m_cameraOfLevel[TopicLevel(note.state.name)] = note.state.index;
        m_nameOfIndex[note.state.index] = note.state.name;
        for (const MqttMessage& message : DiscoveryMessages(m_config.topic, note.state.name, false))
            keepRetained(message);
        [[fallthrough]];
    case Note::Kind::Changed:
        for (const MqttMessage& message : StateMessages(m_config.topic, note.state))
            keepRetained(message);
        break;
    case Note::Kind::Removed: {
        m_cameraOfLevel.erase(TopicLevel(note.state.name));
        m_nameOfIndex.erase(note.state.index);
        // An empty retained message takes the topic away at the broker.
        for (MqttMessage message : DiscoveryMessages(m_config.topic, note.state.name, true))
            keepRetained(message);
        // The state serves only to list the same topics again; their payloads are thrown away.
        for (MqttMessage message : StateMessages(m_config.topic, note.state)) {
            message.payload.clear();
            keepRetained(message);
        }
        // The picture topic is filled by event starts, so it is emptied separately.
        keepRetained({CCameraTopics(m_config.topic, note.state.name).topic("picture"), "", true});
        break;
    }
    case Note::Kind::Started:
    case Note::Kind::Ended: {
        const bool ended = note.kind == Note::Kind::Ended;
        const CCameraTopics topics(m_config.topic, note.event.camera);
        // Not retained: a client that subscribes later should not take an old event for a new one.
        queue({topics.topic("event"), EventJson(note.event, ended), false}, note.event.camera);
        if (!ended && note.event.firstJpeg)
            keepRetained({topics.topic("picture"),
                          std::string(note.event.firstJpeg->begin(), note.event.firstJpeg->end()),
                          true});
        break;
    }
    }
}

// An unchanged value costs no message. If "ON" is still unsent when "OFF" comes, the value is
// overwritten under the same mark and only "OFF" goes out.
void CMqttBridge::keepRetained(const MqttMessage& message) {
    const auto found = m_retained.find(message.topic);
    if (found != m_retained.end() && found->second == message.payload && !message.payload.empty())
        return;
    m_retained[message.topic] = message.payload;
    m_unsent[message.topic] = true;
}

// An event that cannot wait is never dropped in silence.
void CMqttBridge::queue(const MqttMessage& message, const std::string& camera) {
    if (m_waiting.size() >= kMostWaiting) {
        Log("the oldest waiting message (" + m_waiting.front().topic + ") of camera " + camera +
            "'s time is left out: " + std::to_string(kMostWaiting) +
            " messages wait for the broker");
        m_waiting.pop_front();
    }
    m_waiting.push_back(message);
}

// States first, so that a camera's motion is ON before its event is told.
// While the socket is behind, retained states wait as their latest value
// and nothing piles up inside the library.
void CMqttBridge::flush() {
    if (!m_connected.load())
        return;
    // Goes in the order of the topic names, not of the changes. With 60 messages unwritten four
    // more fit, and the rest keep their marks for a later pass.
    for (auto it = m_unsent.begin(); it != m_unsent.end() && m_unwritten < kMostUnwritten;) {
        const std::string& payload = m_retained[it->first];
        // A refused state waits for the next connection, not for the next wake-up.
        if (!m_client.publish({it->first, payload, true})) {
            it = m_unsent.erase(it);
            continue;
        }
        ++m_unwritten;
        // An emptied topic is forgotten, so reconnections do not send it again. payload refers
        // into m_retained and must not be used after this line; the mark goes last, as its key is
        // needed here.
        if (payload.empty())
            m_retained.erase(it->first);
        it = m_unsent.erase(it);
    }
    while (!m_waiting.empty() && m_unwritten < kMostUnwritten) {
        if (m_client.publish(m_waiting.front()))
            ++m_unwritten;
        else
            Log("the message to " + m_waiting.front().topic +
                " is left out: the library refused it (see the lines before)");
        m_waiting.pop_front();
    }
    if (m_client.wantsWrite())
        m_client.pump(false, true);
}

void CMqttBridge::tryConnect() {
    std::string reason;
    // Messages of the former connection will never be reported as written; counting them on would
    // shrink the limit for good.
    m_unwritten = 0;
    // Success means only that connecting has begun; mqttConnected follows from a later pump.
    if (m_client.open(m_config, {AvailabilityTopic(m_config.topic), "offline", true}, reason))
        return;
    mqttLost(false, reason);
}

void CMqttBridge::mqttConnected() {
    m_connected.store(true);
    m_backoff.reset();
    // Forgotten, so the same loss after a good connection is told again.
    m_lastLoss.clear();
    const std::string what = "connected to " + m_config.where() + " as " + m_config.clientId +
                             ", topic " + m_config.topic + (m_config.tls ? ", TLS" : "");
    Log(what);
    PostOperatorNotice(("MQTT: " + what).c_str());
    if (!m_client.subscribe(CommandFilter(m_config.topic)))
        Log("commands cannot be subscribed to: " + CommandFilter(m_config.topic));
    // Only marks are set here, inside a library callback; flush sends the values later.
    for (const auto& retained : m_retained)
        m_unsent[retained.first] = true;
}

// Told once per reason; the waits grow until the broker is back.
void CMqttBridge::mqttLost(bool refused, const std::string& reason) {
    const bool wasConnected = m_connected.exchange(false);
    // Taken before the early return below, so a repeated loss that is not told still moves the
    // next try.
    const unsigned wait_ms = m_backoff.next_ms();
    m_nextTry = Clock::now() + std::chrono::milliseconds(wait_ms);
    const std::string what =
        refused ? "the broker " + m_config.where() + " refused the login" +
                      (m_config.user.empty() ? "" : " of user " + m_config.user) + ": " + reason
        : wasConnected ? "the connection to " + m_config.where() + " was lost: " + reason
                       : "the broker " + m_config.where() + " cannot be reached: " + reason;
    if (what == m_lastLoss)
        return;
    m_lastLoss = what;
    Log(what + "; trying again in " + std::to_string(wait_ms / 1000) + " s, then at growing waits");
    PostOperatorNotice(("MQTT: " + what).c_str());
}

void CMqttBridge::mqttWritten() {
    // The goodbye message is not counted, so a report can come at zero; the unsigned count would
    // wrap to a huge value and flush would send nothing more.
    if (m_unwritten > 0)
        --m_unwritten;
    m_written.fetch_add(1);
}

void CMqttBridge::mqttMessage(const std::string& topic, const std::string& payload) {
    command(topic, payload);
}

// "<topic>/<camera>/<what>/set"; the camera is known by its level.
void CMqttBridge::command(const std::string& topic, const std::string& payload) {
    // With the topic "home", "home/yard/detection/set" leaves "yard/detection/set" and the level
    // "yard". A topic with another prefix leaves an empty rest without a slash, and is ignored as
    // an unknown camera.
    const std::string prefix = m_config.topic + "/";
    const std::string rest =
        topic.compare(0, prefix.size(), prefix) == 0 ? topic.substr(prefix.size()) : std::string();
    const size_t slash = rest.find('/');
    const std::string level = rest.substr(0, slash);
    const auto camera = m_cameraOfLevel.find(level);
    if (slash == std::string::npos || camera == m_cameraOfLevel.end()) {
        Log("a command to the unknown camera " + Shown(level) + " is ignored");
        return;
    }
    // Compared exactly, so "on" in small letters ends in the log.
    const bool on = payload == "ON", off = payload == "OFF";
    bool known = true;
    if (Leaf(rest, "/detection/set") && (on || off))
        known = m_directory->command(camera->second,
                                     on ? RemoteCommand::DetectionOn : RemoteCommand::DetectionOff);
    else if (Leaf(rest, "/recording/set") && (on || off))
        known = m_directory->command(camera->second, on ? RemoteCommand::RecordingStart
                                                        : RemoteCommand::RecordingStop);
    else if (Leaf(rest, "/snapshot/set") && (payload.empty() || payload == "PRESS" || on))
        known = m_directory->command(camera->second, RemoteCommand::Snapshot);
    else {
        Log("the command " + Shown(rest) + " with \"" + Shown(payload) +
            "\" is ignored: detection/set and recording/set take ON or OFF, snapshot/set PRESS");
        return;
    }
    if (!known)
        Log("a command to camera " + m_nameOfIndex[camera->second] +
            " is ignored: it has just closed");
    else
        Log("camera " + m_nameOfIndex[camera->second] + ": " + Shown(rest) + " " + Shown(payload));
}

void CMqttBridge::publishFrameRates() {
    // Counted from now, not from the missed time, so a delayed thread does not send several rounds
    // in a row.
    m_nextFps = Clock::now() + std::chrono::milliseconds(m_fpsInterval_ms);
    for (const CameraState& state : m_directory->cameras()) {
        char text[32];
        snprintf(text, sizeof text, "%.1f", state.fps);
        queue({CCameraTopics(m_config.topic, state.name).topic("fps"), text, false}, state.name);
    }
}

// A clean end does not send the will, so "offline" goes out first.
void CMqttBridge::sayGoodbye() {
    if (m_connected.load()) {
        m_client.publish({AvailabilityTopic(m_config.topic), "offline", true});
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kGoodbyeWait_ms);
        // Ends when all is written, the connection is lost or the second is over, so a stuck
        // broker cannot hold up stop for long.
        while (m_client.isOpen() && m_client.wantsWrite() && Clock::now() < until) {
            pollfd fd = {m_client.socket(), POLLOUT, 0};
            poll(&fd, 1, 50);
            m_client.pump(false, true);
        }
        Log("disconnected from " + m_config.where());
    }
    m_client.close();
    // Closing on purpose does not call mqttLost, so the flag is cleared here.
    m_connected.store(false);
}
