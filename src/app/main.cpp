#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fx.h>

#include "base/AppGlobals.h"
#include "ui/CMainWnd.h"

namespace {

void printUsage() {
    printf("Usage: ombrel [--home DIR] [--test-cameras N] [--help] [--version]\n"
           "  --home DIR         keep settings, log and files in DIR\n"
           "  --test-cameras N   offer N built-in test cameras\n");
}

struct Options {
    const char* home = nullptr;
    int testCameras = 0;
};

// 0 to run, otherwise the exit status (after --help, --version or a bad option).
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--help")) {
            printUsage();
            return -1;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("ombrel 0.1.0\n");
            return -1;
        }
        if (!strcmp(argv[i], "--home") && i + 1 < argc) {
            options.home = argv[++i];
        } else if (!strcmp(argv[i], "--test-cameras") && i + 1 < argc) {
            options.testCameras = atoi(argv[++i]);
        } else {
            fprintf(stderr, "ombrel: unknown option %s\n", argv[i]);
            printUsage();
            return 2;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parseOptions(argc, argv, options);
    if (status != 0)
        return status < 0 ? 0 : status;
    g_quit = 0;
    InstallQuitSignalHandlers();
    if (!InitAppDir(options.home)) {
        fprintf(stderr, "ombrel: no usable program folder\n");
        return 1;
    }
    FXApp app("Ombrel", "");
    int fxArgc = 1;
    app.init(fxArgc, argv);
    new CMainWnd(&app);
    app.create();
    return app.run();
}
