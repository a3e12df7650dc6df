#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/AppGlobals.h"
#include "base/Log.h"
#include "settings/CIniFile.h"
#include "settings/CKeySettings.h"
#include "base/CLockedList.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"

namespace {

// The key file first: the settings file may hold passwords stored under it.
void loadKeySettings() {
    CStr error;
    if (CKeySettings::loadCurrent(g_appDir.c_str(), &error))
        return;
    CStr message;
    message.format("Key file %s/%s: %s; stored passwords cannot be used", g_appDir.c_str(),
                   CKeySettings::kFileName, error.c_str());
    fprintf(stderr, "ombrel: %s\n", message.c_str());
    WriteLog(message.c_str());
}

void printUsage() {
    printf("Usage: ombrel [--home DIR] [--test-cameras N] [--help] [--version]\n"
           "  --home DIR         keep settings, log and files in DIR\n"
           "  --test-cameras N   offer N built-in test cameras\n");
}

void listCameras() {
    CLockedList devices(true);
    if (!CCaptureDevice::enumerateDevices(devices)) {
        printf("No video device\n");
        return;
    }
    for (int i = 0; i < devices.count(); ++i)
        printf("Camera: %s\n", static_cast<CCameraEntry*>(devices.at(i))->name.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const char* home = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--help")) {
            printUsage();
            return 0;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("ombrel 0.1.0\n");
            return 0;
        }
        if (!strcmp(argv[i], "--home") && i + 1 < argc) {
            home = argv[++i];
        } else if (!strcmp(argv[i], "--test-cameras") && i + 1 < argc) {
            CCaptureService::setTestCameraCount(atoi(argv[++i]));
        } else {
            fprintf(stderr, "ombrel: unknown option %s\n", argv[i]);
            printUsage();
            return 2;
        }
    }
    g_quit = 0;
    InstallQuitSignalHandlers();
    if (!InitAppDir(home)) {
        fprintf(stderr, "ombrel: no usable program folder\n");
        return 1;
    }
    printf("Program folder: %s\n", g_appDir.c_str());
    loadKeySettings();
    CIniFile settings;
    const CStr settingsPath = g_appDir + "/ombrel.ini";
    const bool loaded = settings.load(settingsPath.c_str());
    printf("Settings file: %s (%s)\n", settingsPath.c_str(),
           loaded ? "loaded" : "not found, using defaults");
    listCameras();
    return 0;
}
