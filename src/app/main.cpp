#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fx.h>

#include "base/AppGlobals.h"
#include "base/Log.h"
#include "capture/CCaptureService.h"
#include "settings/CKeySettings.h"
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

void printUsage() {
    printf("Usage: ombrel [--home DIR] [--test-cameras N] [--open-all] [--stats] [--help] "
           "[--version]\n"
           "  --home DIR         keep settings, log and files in DIR\n"
           "  --test-cameras N   offer N built-in test cameras\n"
           "  --open-all         open and tile a window for every camera at start\n"
           "  --stats            print each camera's frame counts when its window closes\n");
}

struct Options {
    const char* home = nullptr;
    bool stats = false;
    bool openAll = false;
};

// -1 to run; otherwise the exit status after --help, --version or a bad option.
int parseOptions(int argc, char** argv, Options& options) {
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
            options.home = argv[++i];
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

} // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parseOptions(argc, argv, options);
    if (status >= 0)
        return status;
    g_quit = 0;
    InstallQuitSignalHandlers();
    if (!InitAppDir(options.home)) {
        fprintf(stderr, "ombrel: no usable program folder\n");
        return 1;
    }
    loadKeySettings();
    FXApp app("Ombrel", "");
    int toolkitArgc = 1; // our options are not the toolkit's
    app.init(toolkitArgc, argv);
    CMainWnd* mainWnd = new CMainWnd(&app);
    mainWnd->setPrintStats(options.stats);
    mainWnd->setOpenAllAtStart(options.openAll);
    app.create();
    return app.run();
}
