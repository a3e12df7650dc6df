#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fx.h>

#include "base/AppGlobals.h"
#include "base/Log.h"
#include "capture/CCaptureService.h"
#include "settings/CKeySettings.h"
#include "settings/CNetworkCameraList.h"
#include "ui/CMainWnd.h"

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

constexpr const char* kVersion = "0.1.0";

void printUsage() {
    printf("Usage: ombrel [--home DIR] [--camera NAME=URL]... [--test-cameras N] [--open-all] "
           "[--stats] [--help] [--version] [toolkit options such as -display NAME]\n"
           "  --home DIR         keep settings, log and files in DIR\n"
           "  --camera NAME=URL  add a network camera for this run only, not stored\n"
           "                     (rtsp://, http://, https:// or a video file; repeatable)\n"
           "  --test-cameras N   offer N built-in test cameras\n"
           "  --open-all         open and tile a window for every camera at start\n"
           "  --stats            print each camera's frame counts and the CPU time per\n"
           "                     displayed frame when the program ends\n");
}

// --help and --version answer before the toolkit looks for a display.
// -1 to go on; otherwise the exit status.
int answerInfoOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--help")) {
            printUsage();
            return 0;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("ombrel %s\n", kVersion);
            return 0;
        }
    }
    return -1;
}

struct Options {
    const char* home = nullptr;
    bool stats = false;
    bool openAll = false;
    std::vector<NetworkCameraConfig> cameras;
};

// false, with the reason printed, for a bad or repeated camera.
bool takeCameraOption(const char* text, Options& options) {
    NetworkCameraConfig camera;
    CStr reason;
    if (!NetworkCameraConfig::fromOption(text, camera, reason)) {
        fprintf(stderr, "ombrel: %s\n", reason.c_str());
        return false;
    }
    for (const NetworkCameraConfig& other : options.cameras) {
        if (other.name.equals(camera.name.c_str())) {
            fprintf(stderr, "ombrel: --camera %s is given twice\n", camera.name.c_str());
            return false;
        }
    }
    options.cameras.push_back(camera);
    return true;
}

// Our options, from what the toolkit left of the command line. -1 to run;
// otherwise the exit status after a bad option.
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--home") && i + 1 < argc) {
            options.home = argv[++i];
        } else if (!strcmp(argv[i], "--camera") && i + 1 < argc) {
            if (!takeCameraOption(argv[++i], options))
                return 2;
        } else if (!strcmp(argv[i], "--test-cameras") && i + 1 < argc) {
            CCaptureService::setTestCameraCount(atoi(argv[++i]));
        } else if (!strcmp(argv[i], "--stats")) {
            options.stats = true;
        } else if (!strcmp(argv[i], "--open-all")) {
            options.openAll = true;
        } else {
            fprintf(stderr, "ombrel: unknown option %s\n", argv[i]);
            printUsage();
            return 2;
        }
    }
    return -1;
}

void logStartOrEnd(const char* what) {
    CStr line;
    line.format("Ombrel %s %s, program folder %s", kVersion, what, g_appDir.c_str());
    WriteLog(line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int infoStatus = answerInfoOptions(argc, argv);
    if (infoStatus >= 0)
        return infoStatus;
    g_quit = 0;
    InstallQuitSignalHandlers();
    int exitCode = 0;
    {
        FXApp app("Ombrel", "");
        app.init(argc, argv); // takes the toolkit's own options out of the command line
        Options options;
        const int status = parseOptions(argc, argv, options);
        if (status >= 0)
            return status;
        CCaptureService::setCommandLineCameras(options.cameras);
        CStr reason;
        if (!InitAppDir(options.home, reason)) {
            fprintf(stderr, "ombrel: %s\n", reason.c_str());
            return 1;
        }
        logStartOrEnd("started");
        loadKeySettings();
        CMainWnd* mainWnd = new CMainWnd(&app);
        mainWnd->setPrintStats(options.stats);
        mainWnd->setOpenAllAtStart(options.openAll);
        app.create();
        exitCode = app.run();
    } // the application takes the main window with it, which runs its teardown
    CStr ended;
    ended.format("ended with status %d", exitCode);
    logStartOrEnd(ended.c_str());
    return exitCode;
}
