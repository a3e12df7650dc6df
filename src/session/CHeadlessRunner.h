#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "CCameraSession.h"
#include "CProgramCore.h"
#include "base/CLockedList.h"
#include "base/CMsgQueue.h"
#include "base/CStr.h"

struct HeadlessOptions {
    // Cameras by their full names; empty: every camera with a section of its own.
    std::vector<CStr> cameras;
    unsigned statusInterval_s = 60;
    CStr peersFolder;
};

// The program without a display: the cameras opened and watching, their
// schedules armed, alarms and deliveries running, all from the settings file
// as it was at start (nothing is read again while it runs). The calling
// thread owns every session and handles their messages until g_quit is set.
class CHeadlessRunner {
  public:
    explicit CHeadlessRunner(HeadlessOptions options);
    CHeadlessRunner(const CHeadlessRunner&) = delete;
    CHeadlessRunner& operator=(const CHeadlessRunner&) = delete;
    ~CHeadlessRunner();

    // Runs until g_quit; the program's exit status.
    int run();

  private:
    struct Camera {
        CHeadlessRunner* runner = nullptr;
        std::unique_ptr<CCameraSession> session;
        uint64_t processedAtStatus = 0; // frames counted at the last status line
    };

    static void wake(void* camera);
    bool start();
    bool wanted(const CCameraEntry& entry);
    void openCamera(int index, CCameraEntry* entry);
    void loop();
    void printStatus(double seconds);
    void finish();

    HeadlessOptions m_options;
    CProgramCore m_core;
    CLockedList m_devices{true}; // CCameraEntry records
    // Written before the first session starts, then only read (by wake too).
    uint32_t m_threadId = 0;
    std::vector<std::unique_ptr<Camera>> m_cameras; // the owner thread only
    std::chrono::steady_clock::time_point m_statusTime{};
    uint64_t m_noticeSeen = 0; // the last operator notice printed
};
