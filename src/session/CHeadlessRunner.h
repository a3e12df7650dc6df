#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CCameraSession.h"
#include "CProgramCore.h"
#include "base/CLockedList.h"
#include "base/CMsgQueue.h"
#include "base/CStr.h"

struct HeadlessOptions {
    // Cameras by their full names, or without the running number where that
    // names one camera; empty: every camera with a section of its own.
    std::vector<CStr> cameras;
    unsigned statusInterval_s = 60;
    // How often the cameras there are are looked at again, for one asked for
    // that is not there (yet) or cannot be opened.
    unsigned cameraCheck_ms = 5000;
    CStr peersFolder;
    // Adds the services that run beside the cameras (the web page) to the
    // program core before it starts them.
    std::function<void(CProgramCore&)> addServices;
};

// The program without a display: the cameras opened and watching, their
// schedules armed, alarms and deliveries running, all from the settings file
// as it was at start (nothing is read again while it runs). A camera that is
// not there is waited for: it is opened when it comes. The calling thread
// owns every session and handles their messages until g_quit is set.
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
    void start();
    void lookForCameras();
    std::vector<int> chosenCameras(const std::vector<CStr>& names);
    CCameraEntry* keptEntry(const CStr& name);
    void sayOnce(const CStr& about, const CStr& text);
    bool openDue(const CStr& name) const;
    void openCamera(int index, CCameraEntry* entry);
    void loop();
    void printStatus(double seconds);
    void finish();

    HeadlessOptions m_options;
    CProgramCore m_core;
    // The CCameraEntry records of every camera seen; the sessions keep theirs.
    CLockedList m_devices{true};
    // Written before the first session starts, then only read (by wake too).
    uint32_t m_threadId = 0;
    std::vector<std::unique_ptr<Camera>> m_cameras; // the owner thread only
    std::chrono::steady_clock::time_point m_statusTime{};
    std::chrono::steady_clock::time_point m_cameraCheckTime{};
    bool m_allAskedOpen = false; // every camera of --cameras has its session
    std::vector<CStr> m_said;    // what sayOnce told, by name
    // Cameras that are there but failed to open, by name: when to try again.
    std::map<std::string, std::chrono::steady_clock::time_point> m_openAgainAt;
    uint64_t m_noticeSeen = 0; // the last operator notice printed
};
