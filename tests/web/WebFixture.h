#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestFolders.h"
#include "WebClient.h"
#include "base/CLockedList.h"
#include "events/CEventRecord.h"
#include "session/CCameraSession.h"
#include "session/CProgramCore.h"
#include "web/CWebRouter.h"
#include "web/CWebServer.h"

// The web server on a free loopback port, in front of a program core with
// one user ("alice"), one test camera in a session owned by the test's
// thread (which carries out its commands with handleMessages), and an event
// record in the program folder with real picture and clip files.
class WebFixture : public ::testing::Test {
  protected:
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "correct horse";

    void SetUp() override;
    void TearDown() override;

    // Serves with that configuration (port and address are the fixture's).
    bool serve(WebConfig config, CStr& error);
    std::string base() const;
    // The camera's mailbox carried out, as the window would.
    void ownerTurn();
    // An event of the camera with pictures (real JPEG files) and a clip
    // file, written through the record's writer; its id.
    int64_t recordEvent(const char* camera, int day, int pictures, bool clip);
    // Every note posted so far is written.
    void flushRecord();

    ProgramFolder m_folder;
    CProgramCore m_core;
    CLockedList m_devices{true};
    std::unique_ptr<CCameraSession> m_session;
    CEventRecord m_record;
    std::unique_ptr<CWebRouter> m_router;
    CWebServer m_server;
    int m_port = 0;
    std::string m_picFolder, m_aviFolder;
};
