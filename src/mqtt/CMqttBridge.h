#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "CMqttClient.h"
#include "MqttConfig.h"
#include "base/Thread.h"
#include "capture/CRetryBackoff.h"
#include "session/IProgramService.h"
#include "session/ISessionDirectoryListener.h"

class CSessionDirectory;

// The cameras on an MQTT broker, windowed and headless, from [MQTT]: their
// states (retained), events, first event pictures and frame rates go out,
// commands come in, and Home Assistant finds them by its discovery. Thread
// "mqtt" does all the talking; the cameras' threads only hand their news
// over, so a broker that is down, slow or refuses never slows a camera.
// Retained states are kept as the latest value of each topic and sent again
// after every reconnection; other messages wait only in a short queue.
class CMqttBridge final : public IProgramService,
                          public ISessionDirectoryListener,
                          private IMqttClientEvents {
  public:
    // Messages that may wait for the broker besides the retained states.
    static constexpr size_t kMostWaiting = 64;
    // Messages handed to the socket and not yet written.
    static constexpr unsigned kMostUnwritten = 64;
    static constexpr int kFpsInterval_ms = 60000;

    CMqttBridge() = default;
    ~CMqttBridge() override { stop(); }

    // Reads [MQTT] and, unless HOST is empty, starts thread "mqtt" and
    // listens to the core's cameras. False when it is off or cannot start
    // (the log says why).
    bool start(CProgramCore& core) override;
    // Tells the broker "offline", ends the connection and the thread.
    void stop() override;

    // Before start: how often the frame rates go out (tests take less).
    void setFrameRateInterval(int interval_ms) { m_fpsInterval_ms = interval_ms; }

    // Any thread: the broker has taken the login and not gone since.
    bool isConnected() const { return m_connected.load(); }
    // Any thread: messages written to the broker since start.
    uint64_t messagesWritten() const { return m_written.load(); }

    // The cameras' threads: copied and handed over.
    void cameraAdded(const CameraState& state) override;
    void cameraChanged(const CameraState& state) override;
    void cameraRemoved(const CameraState& state) override;
    void eventStarted(const CameraEvent& event) override;
    void eventEnded(const CameraEvent& event) override;

  private:
    struct Note {
        enum class Kind { Added, Changed, Removed, Started, Ended } kind;
        CameraState state;
        CameraEvent event;
    };
    using Clock = std::chrono::steady_clock;

    static void threadEntry(void* self);
    void hand(Note note);
    void loop();
    void waitForWork();
    void takeNotes();
    void apply(const Note& note);
    void keepRetained(const MqttMessage& message);
    void queue(const MqttMessage& message, const std::string& camera);
    void flush();
    void tryConnect();
    void publishFrameRates();
    void sayGoodbye();
    void command(const std::string& topic, const std::string& payload);

    void mqttConnected() override;
    void mqttLost(bool refused, const std::string& reason) override;
    void mqttMessage(const std::string& topic, const std::string& payload) override;
    void mqttWritten() override;

    CSessionDirectory* m_directory = nullptr; // set before the thread starts
    MqttConfig m_config;                      // set before the thread starts, then read
    int m_fpsInterval_ms = kFpsInterval_ms;   // set before the thread starts, then read
    ThreadHandle m_thread{0};
    int m_wakeFd = -1; // eventfd the listener calls write to; made before the thread starts
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_connected{false};
    std::atomic<uint64_t> m_written{0};

    std::mutex m_inboxLock;
    std::deque<Note> m_inbox;    // guarded by m_inboxLock
    uint64_t m_notesLeftOut = 0; // guarded by m_inboxLock

    // Thread "mqtt" only, from here on.
    CMqttClient m_client{*this};
    std::map<std::string, std::string> m_retained; // the latest of each retained topic
    std::map<std::string, bool> m_unsent;          // retained topics the broker lacks
    std::deque<MqttMessage> m_waiting;             // other messages, at most kMostWaiting
    std::map<std::string, int32_t> m_cameraOfLevel;
    std::map<int32_t, std::string> m_nameOfIndex;
    unsigned m_unwritten = 0;
    CRetryBackoff m_backoff;
    Clock::time_point m_nextTry{};
    Clock::time_point m_nextFps{};
    std::string m_lastLoss; // said once until it changes
};
