/*
 * Builds the surroundings of a web test and takes them down again: folders, settings with one
 * user, an event record, one test camera in a session, and a router on a free port. SetUp does not
 * start the server; a test calls serve with the configuration it wants. Events made by recordEvent
 * are sure to be in the record only after flushRecord, and camera commands take effect when
 * ownerTurn runs the session's messages on the test's thread.
 */
#include "WebFixture.h"

#include <unistd.h>

#include "NetTestSupport.h"
#include "base/DateTime.h"
#include "base/ErrorBox.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "display/JpegCoding.h"
#include "record/CompressorCatalog.h"
#include "settings/SettingsSchema.h"
#include "settings/WebUsers.h"

namespace {

// Takes the place of the error box while a test runs, so that no message waits for someone to
// close it.
void IgnoreBox(const char*, const char*) {}

// A small picture of one colour as a JPEG file.
bool WriteJpeg(const std::string& path, uint8_t shade) {
    // A row of 320 pixels takes 960 bytes, a multiple of 4, so the rows need no padding.
    BITMAPINFOHEADER header{};
    header.biWidth = 320;
    header.biHeight = 240;
    header.biBitCount = 24;
    std::vector<uint8_t> pixels(320 * 3 * 240, shade), jpeg;
    return EncodeJpeg(pixels.data(), static_cast<int32_t>(pixels.size()), header, 80, jpeg) &&
           WriteFileBytes(path, std::string(jpeg.begin(), jpeg.end()));
}

} // namespace

void WebFixture::SetUp() {
    SetErrorBoxHandler(&IgnoreBox);
    m_picFolder = m_folder.file("PIC");
    m_aviFolder = m_folder.file("AVI");
    RunCommand("mkdir -p '" + m_picFolder + "' '" + m_aviFolder + "'");
    m_core.settings().setString(Schema::AVI.section, Schema::AVI.key, m_aviFolder.c_str());
    m_core.settings().setString(Schema::PIC.section, Schema::PIC.key, m_picFolder.c_str());
    m_core.loadPanelValues(ListedCompressorDescriptions());
    // Set after the load, so that these zeros are what the session finds.
    m_core.panelValues().set(Schema::SAVE_AVI, 0);
    m_core.panelValues().set(Schema::SAVE_PIC, 0);
    m_core.panelValues().set(Schema::PLAY_SOUND, 0);
    CStr refusal;
    ASSERT_TRUE(SetWebUser(m_core.settings(), kUser, kPassword, refusal)) << refusal.c_str();
    ASSERT_TRUE(m_record.start(CEventRecord::DefaultPath()));

    // The count must be set before the devices are listed, as the session takes its entry from
    // that list.
    CCaptureService::setTestCameraCount(1);
    CCaptureDevice::enumerateDevices(m_devices);
    ASSERT_GT(m_devices.count(), 0);
    CCameraEntry* entry = static_cast<CCameraEntry*>(m_devices.at(0));
    // The callback does nothing, because the test itself decides in ownerTurn when messages are
    // handled.
    m_session.reset(new CCameraSession(
        entry, m_core.sessionLinks(), [](void*) {}, this));
    CCaptureDevice* device = new CCaptureDevice;
    ASSERT_TRUE(device->open(0));
    ASSERT_TRUE(m_session->attach(device, nullptr));

    m_port = FreePort();
    WebLinks links = CWebRouter::LinksOf(m_core, false);
    m_router = std::make_unique<CWebRouter>(links);
}

void WebFixture::TearDown() {
    // A failed assertion in SetUp leaves early and TearDown still runs, so there may be no router
    // yet. Open streams are closed before the server is stopped, the server before its router
    // goes, and the session before the device list its entry comes from.
    if (m_router)
        m_router->closeStreams();
    m_server.stop();
    m_router.reset();
    m_session.reset();
    m_record.stop();
    m_devices.clear(true);
    SetErrorBoxHandler(nullptr);
}

bool WebFixture::serve(WebConfig config, CStr& error) {
    config.port = m_port;
    config.bind = "127.0.0.1";
    // The router made in SetUp is for plain HTTP; a secure configuration needs another, in place
    // before start calls install on it.
    if (config.secure())
        m_router = std::make_unique<CWebRouter>(CWebRouter::LinksOf(m_core, true));
    return m_server.start(
        config, [this](httplib::Server& server) { m_router->install(server); }, error);
}

std::string WebFixture::base() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void WebFixture::ownerTurn() {
    m_session->handleMessages();
}

int64_t WebFixture::recordEvent(const char* camera, int day, int pictures, bool clip) {
    const int64_t id = CEventRecord::NewEventId();
    CEventRecord::EventStarted(id, camera, MakeLocalTime(2026, 12, day, 10, 0, 0));
    for (int n = 0; n < pictures; ++n) {
        const std::string path =
            m_picFolder + "/" + std::to_string(id) + "-" + std::to_string(n) + ".jpg";
        // Each picture gets its own shade, so their bytes differ: 20 for picture 0, 60 for picture
        // 1. From picture 6 on the value wraps, 260 becoming 4.
        EXPECT_TRUE(WriteJpeg(path, static_cast<uint8_t>(40 * n + 20)));
        CEventRecord::FileMade(id, CEventRecord::FileKind::Picture, path.c_str());
    }
    if (clip) {
        const std::string path = m_aviFolder + "/" + std::to_string(id) + ".avi";
        // The clip is plain text that names its event, enough for a download to be compared with
        // it.
        EXPECT_TRUE(WriteFileBytes(path, "RIFF clip of " + std::to_string(id)));
        CEventRecord::FileMade(id, CEventRecord::FileKind::Clip, path.c_str());
    }
    CEventRecord::EventEnded(id, MakeLocalTime(2026, 12, day, 10, 0, 12), 12000, 30, 40);
    return id;
}

void WebFixture::flushRecord() {
    // Stopping writes out the notes still queued; the record is then started again on the same
    // path for events that follow.
    m_record.stop();
    ASSERT_TRUE(m_record.start(CEventRecord::DefaultPath()));
}
