/*
 * Runs the MQTT bridge against a real broker process and checks what a separate client sees
 * arrive. The fixture keeps one test camera in a session on a program core. A test starts a
 * Broker, puts its port into the core's settings with configure(), and only then starts the bridge
 * on that core. Changes go in through the session or as commands published by a Listener, and are
 * looked for in topics, log lines, stored settings and files. As all this happens on other threads
 * and processes, results are polled for, with handleUntil() where the session's mailbox has to be
 * drained as well.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MqttTestSupport.h"
#include "TestFolders.h"
#include "TestLog.h"
#include "WaitUntil.h"
#include "base/CLockedList.h"
#include "base/ErrorBox.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/testcam/CTestCamera.h"
#include "mqtt/CMqttBridge.h"
#include "mqtt/MqttConfig.h"
#include "mqtt/MqttNames.h"
#include "record/CompressorCatalog.h"
#include "session/CCameraSession.h"
#include "session/CProgramCore.h"
#include "settings/SettingsSchema.h"

namespace {

const std::string kCamera = "Test camera   NO.1";
const std::string kTopic = "site/a";
// The spaces in the name are escaped, which gives site/a/Test%20camera%20%20%20NO.1/. The slash at
// the end lets tests append the last level directly. Strings in one file are initialised in the
// order they are declared, so the two above must stay above.
const std::string kCameraTopic = kTopic + "/" + TopicLevel(kCamera) + "/";
constexpr int32_t kWidth = 160, kHeight = 120;

// Drops both strings. SetUp installs it as the error box handler and TearDown takes it out again.
void IgnoreBox(const char*, const char*) {}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The test camera in a session on the test's thread, which also drains its
// mailbox, and the bridge on the program core as the program has them.
class MqttBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The count is set before the enumeration that fills m_devices, where openCamera() later
        // looks the camera up by name.
        CCaptureService::setTestCameraCount(1);
        CCaptureDevice::enumerateDevices(m_devices);
        CIniFile& store = m_core.settings();
        // Both output folders lie inside the test's own folder; tests look for pictures under the
        // same PIC path.
        store.setString(Schema::AVI.section, Schema::AVI.key, m_folder.file("AVI").c_str());
        store.setString(Schema::PIC.section, Schema::PIC.key, m_folder.file("PIC").c_str());
        // Slow enough for the detector's pacing to sample every frame.
        store.setInt(kCamera.c_str(), Schema::IMAGE_WIDTH.key, kWidth);
        store.setInt(kCamera.c_str(), Schema::IMAGE_HEIGHT.key, kHeight);
        // The frame rate test measures against this 5. The section for these three keys is the
        // camera's name itself.
        store.setInt(kCamera.c_str(), Schema::FRAME_RATE.key, 5);
        m_core.loadPanelValues(ListedCompressorDescriptions());
        m_core.panelValues().set(Schema::SAVE_AVI, 0);
        m_core.panelValues().set(Schema::PLAY_SOUND, 0);
        m_core.panelValues().set(Schema::DURATION, 0);
        SetErrorBoxHandler(&IgnoreBox);
    }
    // The bridge stops while the session and core are still there, and the session goes before the
    // device list that holds its entry. Some tests have already stopped the bridge or closed the
    // session, so both steps must bear being repeated.
    void TearDown() override {
        m_bridge.stop();
        m_session.reset();
        SetErrorBoxHandler(nullptr);
        m_devices.clear(true);
    }

    // Writes every key on each call, defaults included, so a case in a loop inherits no user, TLS
    // flag or certificate from the case before. Call it before m_bridge.start().
    void configure(int port, const std::string& user = "", const std::string& password = "",
                   bool tls = false, const std::string& caFile = "",
                   const std::string& host = "127.0.0.1") {
        CIniFile& store = m_core.settings();
        store.setString(SECTION_MQTT, Schema::MQTT_HOST.key, host.c_str());
        store.setInt(SECTION_MQTT, Schema::MQTT_PORT.key, port);
        store.setInt(SECTION_MQTT, Schema::MQTT_TLS.key, tls);
        store.setString(SECTION_MQTT, Schema::MQTT_USER.key, user.c_str());
        ASSERT_TRUE(StoreMqttPassword(store, password.c_str()));
        store.setString(SECTION_MQTT, Schema::MQTT_TOPIC.key, kTopic.c_str());
        store.setString(SECTION_MQTT, Schema::MQTT_CA_FILE.key, caFile.c_str());
    }

    // Returns void because ASSERT_TRUE and FAIL work only in functions without a result. The
    // position in m_devices also serves as the number the device is opened by.
    void openCamera() {
        for (int i = 0; i < m_devices.count(); ++i) {
            CCameraEntry* entry = static_cast<CCameraEntry*>(m_devices.at(i));
            if (!entry->name.equals(kCamera.c_str()))
                continue;
            m_session.reset(new CCameraSession(entry, m_core.sessionLinks(), &Wake, nullptr));
            CCaptureDevice* device = new CCaptureDevice;
            ASSERT_TRUE(device->open(i));
            ASSERT_TRUE(m_session->attach(device, nullptr));
            // The scene stands still, so motion comes only from the frames that move() supplies.
            m_session->device()->testCamera()->setScene(TestSceneMode::Still);
            return;
        }
        FAIL() << "no test camera";
    }

    // The session's mailbox drained while waiting, as its owner would.
    bool handleUntil(const std::function<bool()>& done) {
        // Drains first and asks afterwards, so a command handled in one pass is seen in that same
        // pass.
        return WaitUntil([&] {
            m_session->handleMessages();
            return done();
        });
    }

    // Supplies eight frames of one even brightness, 160 x 120 x 3 = 57600 bytes each. Three black
    // frames come first, then steps of 80 up to 240, and the last two repeat that level, so the
    // change has both a beginning and an end.
    void move() {
        std::vector<std::vector<uint8_t>> frames;
        for (uint8_t level : {0, 0, 0, 80, 160, 240, 240, 240})
            frames.emplace_back(static_cast<size_t>(kWidth * kHeight * 3), level);
        m_session->device()->testCamera()->setFrameSequence(std::move(frames));
    }

    // Nothing needs waking, since handleUntil() polls the mailbox.
    static void Wake(void*) {}

    // Members are destroyed in reverse order: the bridge first, then the session, the devices and
    // the core, and the folder last. Keep that order when adding one.
    ProgramFolder m_folder;
    CProgramCore m_core;
    CLockedList m_devices{true};
    std::unique_ptr<CCameraSession> m_session;
    CMqttBridge m_bridge;
};

// Finds the first arrival on the topic whose payload contains part, and gives arrivals.size() when
// there is none. Arrivals stand in the order received, so a smaller index means earlier. An empty
// part matches whatever payload comes first.
size_t IndexOf(const std::vector<Listener::Arrival>& arrivals, const std::string& topic,
               const std::string& part) {
    for (size_t i = 0; i < arrivals.size(); ++i)
        if (arrivals[i].topic == topic && Has(arrivals[i].payload, part))
            return i;
    return arrivals.size();
}

} // namespace

// A motion event of the test camera reaches the broker whole: motion ON
// before the event's start, the first picture as a JPEG, the end with the
// files, motion OFF; Home Assistant finds the camera as one device.
TEST_F(MqttBridgeTest, DetectionEventArrivesEndToEnd) {
    Broker broker;
    // The filter takes in everything, because the discovery topics lie under homeassistant/ and
    // not under kTopic.
    Listener listener(broker.port, "#");
    configure(broker.port);
    openCamera();
    ASSERT_TRUE(m_bridge.start(m_core));
    ASSERT_TRUE(listener.waitFor(kTopic + "/status", "online"));
    ASSERT_TRUE(m_session->switchDetection(true));
    // Detection must be reported on before the frames change, or the movement could pass
    // unnoticed.
    ASSERT_TRUE(listener.waitFor(kCameraTopic + "detection", "ON"));
    move();
    ASSERT_TRUE(WaitUntil([&] {
        const auto arrivals = listener.arrivals();
        return IndexOf(arrivals, kCameraTopic + "event", "\"state\": \"end\"") < arrivals.size();
    }));
    ASSERT_TRUE(listener.waitFor(kCameraTopic + "motion", "OFF"));
    // One copy serves all the lookups below, so their indices can be compared.
    const auto arrivals = listener.arrivals();
    const size_t motionOn = IndexOf(arrivals, kCameraTopic + "motion", "ON");
    const size_t start = IndexOf(arrivals, kCameraTopic + "event", "\"state\": \"start\"");
    const size_t picture = IndexOf(arrivals, kCameraTopic + "picture", "");
    const size_t end = IndexOf(arrivals, kCameraTopic + "event", "\"state\": \"end\"");
    // This bound covers the other two as well: a missing start would have the index
    // arrivals.size(), which cannot be less than end, and a missing motion ON would fail against
    // start in the same way.
    ASSERT_LT(end, arrivals.size());
    EXPECT_LT(motionOn, start);
    EXPECT_LT(start, end);
    ASSERT_LT(picture, arrivals.size());
    // These three bytes open a JPEG file.
    EXPECT_EQ(arrivals[picture].payload.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_TRUE(Has(arrivals[start].payload, "\"camera\": \"" + kCamera + "\""));
    EXPECT_TRUE(Has(arrivals[start].payload, "\"end\": null"));
    EXPECT_TRUE(Has(arrivals[end].payload, "\"files\": [\"" + m_folder.file("PIC") + "/Motion-"))
        << arrivals[end].payload;
    const std::string node = DiscoveryId(kTopic + "/" + kCamera);
    // Each pattern takes the node in place of %s, giving for example
    // homeassistant/switch/<node>/detection/config. The same identifier in all four payloads is
    // what joins them into one device.
    for (const char* config : {"binary_sensor/%s/motion", "switch/%s/detection",
                               "switch/%s/recording", "camera/%s/picture"}) {
        char topic[512];
        snprintf(topic, sizeof topic, config, node.c_str());
        std::string payload;
        ASSERT_TRUE(listener.latest("homeassistant/" + std::string(topic) + "/config", payload))
            << topic;
        EXPECT_TRUE(Has(payload, "\"identifiers\": [\"" + node + "\"]")) << payload;
        EXPECT_TRUE(Has(payload, "\"availability_topic\": \"" + kTopic + "/status\""));
    }
    // A camera that closes takes its discovery and states with it.
    m_session.reset();
    // waitFor() needs an arrival on the topic, so silence does not pass here. An empty retained
    // message is how MQTT removes a kept one.
    EXPECT_TRUE(listener.waitFor("homeassistant/binary_sensor/" + node + "/motion/config", ""));
    EXPECT_TRUE(listener.waitFor(kCameraTopic + "detection", ""));
}

// Commands from the broker reach the camera through its owner's thread;
// those to unknown cameras or with bad payloads are logged and ignored.
TEST_F(MqttBridgeTest, CommandsTurnDetectionOnAndBadOnesAreIgnored) {
    Broker broker;
    Listener listener(broker.port, kTopic + "/#");
    configure(broker.port);
    openCamera();
    ASSERT_TRUE(m_bridge.start(m_core));
    ASSERT_TRUE(listener.waitFor(kCameraTopic + "detection", "OFF"));
    const size_t mark = LogSize();
    // The two bad commands go out ahead of the good one, so once detection is on, both should
    // already be in the log and it is read without further waiting.
    listener.publish(kTopic + "/nobody/detection/set", "ON");
    listener.publish(kCameraTopic + "detection/set", "MAYBE");
    listener.publish(kCameraTopic + "detection/set", "ON");
    ASSERT_TRUE(handleUntil([&] { return m_session->device()->detectorEnabled(); }));
    EXPECT_TRUE(listener.waitFor(kCameraTopic + "detection", "ON"));
    const std::string log = LogSince(mark);
    EXPECT_TRUE(Has(log, "MQTT: a command to the unknown camera nobody is ignored")) << log;
    EXPECT_TRUE(Has(log, "with \"MAYBE\" is ignored")) << log;
    int stored = 0;
    // A switch made by command is also stored in the camera's section, as a change that lasts.
    ASSERT_TRUE(m_core.settings().getInt(kCamera.c_str(), Schema::DETECT.key, 0, stored));
    EXPECT_EQ(stored, 1);
    listener.publish(kCameraTopic + "recording/set", "ON");
    ASSERT_TRUE(handleUntil([&] { return m_session->device()->isRecording(); }));
    EXPECT_TRUE(listener.waitFor(kCameraTopic + "recording", "ON"));
    // The picture file is the only sign of a snapshot checked here, and the mailbox must be
    // drained for it to be taken.
    listener.publish(kCameraTopic + "snapshot/set", "PRESS");
    EXPECT_TRUE(handleUntil([&] { return !ListFolder(m_folder.file("PIC")).empty(); }));
}

// The frame rate goes out at its interval, as the camera runs.
TEST_F(MqttBridgeTest, FrameRateIsPublishedAtItsInterval) {
    Broker broker;
    Listener listener(broker.port, kTopic + "/#");
    configure(broker.port);
    openCamera();
    m_bridge.setFrameRateInterval(1500);
    ASSERT_TRUE(m_bridge.start(m_core));
    std::string fps;
    // A rate of 0.0 may be published before frames have been counted, so the wait passes over it.
    ASSERT_TRUE(
        WaitUntil([&] { return listener.latest(kCameraTopic + "fps", fps) && fps != "0.0"; }));
    // Accepts 3.5 to 6.5, as frames counted over a short interval vary.
    EXPECT_NEAR(std::stod(fps), 5.0, 1.5) << fps;
}

// A broker that goes away and comes back with nothing kept gets the
// program's whole state again, with what changed meanwhile.
TEST_F(MqttBridgeTest, BrokerAwayAndBackGetsTheRetainedStateRight) {
    Broker broker;
    configure(broker.port);
    openCamera();
    ASSERT_TRUE(m_bridge.start(m_core));
    ASSERT_TRUE(WaitUntil([&] { return m_bridge.isConnected(); }));
    const size_t mark = LogSize();
    broker.stop();
    ASSERT_TRUE(WaitUntil([&] { return !m_bridge.isConnected(); }));
    // Switched while there is no connection, so the new broker can learn of ON only from what the
    // bridge sends after reconnecting.
    ASSERT_TRUE(m_session->switchDetection(true));
    broker.start();
    // Reconnecting gets up to 40 seconds, as the bridge chooses when to try again.
    ASSERT_TRUE(WaitUntil([&] { return m_bridge.isConnected(); }, 40000));
    {
        // The status comes last of all that is sent again (the retained
        // topics go in their order), so nothing is on its way afterwards.
        Listener first(broker.port, "#");
        EXPECT_TRUE(first.waitFor(kCameraTopic + "detection", "ON"));
        EXPECT_TRUE(first.waitFor(kTopic + "/status", "online"));
    }
    // Whoever comes later finds it kept by the broker.
    Listener later(broker.port, "#");
    EXPECT_TRUE(later.waitFor(kCameraTopic + "detection", "ON"));
    EXPECT_TRUE(later.waitFor(kTopic + "/status", "online"));
    // A broker sets the retain flag on messages it had kept when the subscription came, and clears
    // it on those passed on live. One unflagged arrival would mean the bridge was still sending.
    for (const Listener::Arrival& arrival : later.arrivals())
        EXPECT_TRUE(arrival.retained) << arrival.topic;
    const std::string log = LogSince(mark);
    EXPECT_TRUE(
        Has(log, "MQTT: the connection to 127.0.0.1:" + std::to_string(broker.port) + " was lost"))
        << log;
    EXPECT_TRUE(Has(log, "MQTT: connected to 127.0.0.1:")) << log;
}

// A refused login says why, in the log and to the operator, and the
// program keeps trying; the right one is taken.
TEST_F(MqttBridgeTest, RefusedLoginIsToldWithItsReason) {
    // The options are user, password and TLS, so this broker takes only cam with the password
    // right.
    Broker broker({"cam", "right", false});
    const struct {
        const char* password;
        bool connects;
        const char* said;
    } cases[] = {
        {"wrong", false, "refused the login of user cam: Connection Refused: not authorised"},
        {"", false, "refused the login of user cam: Connection Refused: not authorised"},
        {"right", true, "MQTT: connected to 127.0.0.1:"},
    };
    for (const auto& c : cases) {
        configure(broker.port, "cam", c.password);
        // The mark is taken anew for each case, so a message from the previous attempt cannot
        // satisfy this one.
        const size_t mark = LogSize();
        ASSERT_TRUE(m_bridge.start(m_core));
        EXPECT_TRUE(WaitUntil([&] { return Has(LogSince(mark), c.said); })) << LogSince(mark);
        EXPECT_EQ(m_bridge.isConnected(), c.connects) << c.password;
        // None of the expected messages contains the word right, so finding it would mean the
        // password was written out.
        EXPECT_FALSE(Has(LogSince(mark), "right")) << "a password in the log";
        // The next case changes the settings and starts the bridge afresh, which needs it stopped
        // here.
        m_bridge.stop();
    }
}

// With TLS the broker's certificate is checked with its name; a broker the
// store does not vouch for, or one without TLS, is never talked to.
TEST_F(MqttBridgeTest, TlsChecksTheBrokersCertificate) {
    // With TLS on, the broker listens at two ports, and the last case uses the plain one.
    Broker broker({"", "", true});
    // Broker's constructor calls MakeCertificate() too. The first two cases hold only if both
    // calls lead to the same certificate, and that certificate must cover localhost as well as
    // 127.0.0.1.
    const std::string certs = MakeCertificate();
    const struct {
        const char* name;
        int port;
        std::string caFile;
        std::string host;
        bool connects;
        const char* said;
    } cases[] = {
        {"trusted, by name", broker.tlsPort, certs + "/cert.pem", "localhost", true,
         "MQTT: connected to localhost:"},
        {"trusted, by address", broker.tlsPort, certs + "/cert.pem", "127.0.0.1", true,
         "MQTT: connected to 127.0.0.1:"},
        {"another authority", broker.tlsPort, certs + "/othercert.pem", "localhost", false,
         "certificate verify failed"},
        {"no TLS at the port", broker.port, certs + "/cert.pem", "127.0.0.1", false,
         "cannot be reached"},
    };
    for (const auto& c : cases) {
        configure(c.port, "", "", true, c.caFile, c.host);
        const size_t mark = LogSize();
        ASSERT_TRUE(m_bridge.start(m_core));
        EXPECT_TRUE(WaitUntil([&] { return Has(LogSince(mark), c.said); }))
            << c.name << ": " << LogSince(mark);
        // Read after the expected message was logged, so for refused cases it shows that the
        // failure left no connection.
        EXPECT_EQ(m_bridge.isConnected(), c.connects) << c.name << ": " << LogSince(mark);
        m_bridge.stop();
    }
}
