#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/AppGlobals.h"
#include "base/CLockedList.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"

namespace {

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
    listCameras();
    return 0;
}
