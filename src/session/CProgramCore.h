#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CCameraSession.h"
#include "CSessionDirectory.h"
#include "IProgramService.h"
#include "base/CStr.h"
#include "events/CEventRecord.h"
#include "motion/CAlarmSound.h"
#include "net/CDeliveryWorker.h"
#include "net/CRasDialer.h"
#include "settings/CIniFile.h"
#include "settings/CNetworkCameraList.h"
#include "settings/CPanelValues.h"

// What exists once per program, with a window or without: the settings
// store, the control panel's live values, the alarm sound and the delivery
// worker with the dialer it dials with. Owned by the main window, or by the
// headless runner; used on their thread.
class CProgramCore {
  public:
    CProgramCore() = default;
    CProgramCore(const CProgramCore&) = delete;
    CProgramCore& operator=(const CProgramCore&) = delete;
    // The worker ends before the dialer goes.
    ~CProgramCore() { stopDelivery(); }

    // A service started with the delivery worker; before startDelivery.
    void addService(std::unique_ptr<IProgramService> service);
    // Ends every service; the owner calls it before its camera sessions go.
    void stopServices();

    CIniFile& settings() { return m_settings; }
    CPanelValues& panelValues() { return m_panelValues; }
    CAlarmSound& alarmSound() { return m_alarmSound; }
    CNetworkCameraList& networkCameras() { return m_networkCameras; }
    // The open cameras for those who serve them beyond the window.
    CSessionDirectory& directory() { return m_directory; }
    // Whom the alarm actions wake with MSG_SEND_MAIL and MSG_SEND_FTP; 0 when the
    // delivery worker does not run.
    uint32_t deliveryThreadId() const { return m_delivery ? m_delivery->threadId() : 0; }

    // The live values from the store alone: every panel value, the
    // compressor DRIVER selects among the listed descriptions and the alarm
    // sound's file. The chosen compressor's index; -1 when none is listed.
    int loadPanelValues(const std::vector<CStr>& compressors);
    // The stored network cameras from the store, listed by the capture
    // service from now on.
    void loadNetworkCameras();
    // After the list changed: the capture service lists it as it is now, and
    // the settings section of each renamed camera takes its new name.
    void publishNetworkCameras(const NetworkCameraRenames& renames = {});
    // Starts the event record (events.db in the program folder), then the
    // worker that sends alarm mails and uploads; a failure is logged. A
    // record that cannot be used is said and left out.
    bool startDelivery(const char* peersFolder);
    // The services, then the worker end, so that the record holds its last
    // job states.
    void stopDelivery();
    // What the operator is told when the settings file exists but cannot be
    // read (reason: errno); the file is then left alone.
    static CStr unreadableSettingsText(const CStr& path, int reason);
    // Makes the panel's picture and clip folders where they are missing, as
    // the alarm writes only into folders that exist; the operator's message
    // for each one that cannot be made.
    std::vector<CStr> makeAlarmFolders();
    // The shared parts every camera session links to.
    SessionLinks sessionLinks();

  private:
    // Outlives every session, which leaves it in its destructor; locks itself.
    CSessionDirectory m_directory;
    CIniFile m_settings;
    CPanelValues m_panelValues; // read by worker threads; it locks itself
    CAlarmSound m_alarmSound;
    CNetworkCameraList m_networkCameras;
    std::unique_ptr<CRasDialer> m_dialer;        // outlives the worker that dials with it
    std::unique_ptr<CDeliveryWorker> m_delivery; // started by startDelivery
    CEventRecord m_events;                       // started and stopped around the worker
    std::vector<std::unique_ptr<IProgramService>> m_services; // the owner thread only
};
