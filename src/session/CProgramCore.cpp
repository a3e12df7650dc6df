/*
 * Keeps the parts a program run has once and puts their start and end in order. The owner loads
 * the settings first, then the panel values and network cameras taken from them, and only then
 * starts delivery, which brings up the event record, the dialer, the worker and the services in
 * that order. Ending runs the other way round, with the event record last. Sessions reach the
 * shared parts through the pointers in SessionLinks, so this object must outlive them.
 */
#include "CProgramCore.h"

#include <cstring>

#include "base/Log.h"
#include "capture/CCaptureService.h"
#include "motion/AlarmFileName.h"
#include "settings/MailPassword.h"
#include "settings/SettingsSchema.h"

int CProgramCore::loadPanelValues(const std::vector<CStr>& compressors) {
    m_panelValues.loadFrom(m_settings);
    const int chosen = ChooseCompressor(compressors, m_panelValues.snapshot().compressor.c_str());
    // With -1 the compressor text loaded from the settings stays as it was.
    if (chosen >= 0)
        m_panelValues.setCompressor(chosen, compressors[chosen].c_str());
    m_alarmSound.setFile(m_panelValues.snapshot().soundFile.c_str());
    return chosen;
}

bool CProgramCore::startDelivery(const char* peersFolder) {
    m_events.start(CEventRecord::DefaultPath());
    m_dialer.reset(new CRasDialer(peersFolder));
    m_delivery.reset(new CDeliveryWorker(m_panelValues, m_settings, *m_dialer));
    const bool started = m_delivery->start();
    if (!started)
        WriteLog("The delivery worker cannot be started: alarm mails and uploads stay unsent");
    // Services start even when the worker did not, and one added after this loop is not started by
    // it.
    for (auto& service : m_services)
        service->start(*this);
    return started;
}

void CProgramCore::addService(std::unique_ptr<IProgramService> service) {
    m_services.push_back(std::move(service));
}

// May run more than once: stopDelivery calls it again after the owner did, and the destructor
// calls stopDelivery. A service's stop must therefore bear being repeated.
void CProgramCore::stopServices() {
    for (auto& service : m_services)
        service->stop();
}

// The worker may be dialing: it ends before the dialer goes.
void CProgramCore::stopDelivery() {
    stopServices();
    if (m_delivery)
        m_delivery->stop();
    // From here deliveryThreadId gives 0, also through the links already handed to sessions.
    m_delivery.reset();
    m_dialer.reset();
    m_events.stop();
}

CStr CProgramCore::unreadableSettingsText(const CStr& path, int reason) {
    CStr text;
    text.format("The settings file\n%s\ncannot be read (%s).\n\n"
                "Ombrel runs on default settings and saves no change until the file\n"
                "can be read. Make the file readable and writable for this account,\n"
                "or remove it, and start Ombrel again.",
                path.c_str(), strerror(reason));
    return text;
}

SessionLinks CProgramCore::sessionLinks() {
    SessionLinks links;
    links.settings = &m_settings;
    links.values = &m_panelValues;
    links.sound = &m_alarmSound;
    // Asked anew at each call, so a session made before startDelivery still finds the worker's
    // thread later.
    links.deliveryThread = [this] { return deliveryThreadId(); };
    links.directory = &m_directory;
    return links;
}

// Passwords an earlier version stored unprotected are protected here, in
// the settings and in their backup.
void CProgramCore::loadNetworkCameras() {
    if (ProtectMailPassword(m_settings))
        WriteLog("The mail password is now stored protected");
    m_networkCameras.load(m_settings);
    publishNetworkCameras();
}

// A renamed camera keeps its threshold, format and schedule: its section
// follows it, unless a section of the new name is there already.
void CProgramCore::publishNetworkCameras(const NetworkCameraRenames& renames) {
    std::vector<CStr> oldSections;
    // Old names are looked up before the capture service gets the new list, new names after it. An
    // empty section on either side skips that rename.
    for (const auto& rename : renames)
        oldSections.push_back(CCaptureService::networkCameraSection(rename.first.c_str()));
    CCaptureService::setStoredNetworkCameras(m_networkCameras.cameras());
    for (size_t i = 0; i < renames.size(); ++i) {
        const CStr to = CCaptureService::networkCameraSection(renames[i].second.c_str());
        if (!oldSections[i].isEmpty() && !to.isEmpty())
            m_settings.renameSection(oldSections[i].c_str(), to.c_str());
    }
}

std::vector<CStr> CProgramCore::makeAlarmFolders() {
    const PanelSnapshot values = m_panelValues.snapshot();
    std::vector<CStr> problems;
    // An empty folder setting is skipped and is no problem to report.
    for (const CStr* folder : {&values.pictureFolder, &values.aviFolder}) {
        CStr text;
        if (!folder->isEmpty() && !MakeAlarmFolder(*folder, text))
            problems.push_back(text);
    }
    return problems;
}
