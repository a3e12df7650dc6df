/*
 * Program entry: main picks one mode from the command line and turns its result into the exit
 * status. --help and --version are answered first, then --events, --web-user and --headless in
 * that order, each in its own function; only when none of them is given is the toolkit started and
 * a window opened. The headless and window runs share parseOptions, and in both InitAppDir must
 * come before any log line or key loading, as those use g_appDir. Status 2 stands for a bad
 * command line, 1 for a folder, file or password that could not be used.
 */
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fx.h>

#include "base/AppGlobals.h"
#include "base/Log.h"
#include "base/UrlText.h"
#include "capture/CCaptureService.h"
#include "capture/testcam/CLabelledScene.h"
#include "events/CEventRecord.h"
#include "mqtt/CMqttBridge.h"
#include "net/DialupPeers.h"
#include "session/CHeadlessRunner.h"
#include "settings/CIniFile.h"
#include "settings/CKeySettings.h"
#include "settings/CNetworkCameraList.h"
#include "settings/WebUsers.h"
#include "ui/CMainWnd.h"
#include "ui/dialogs/CAboutDlg.h"
#include "web/CWebService.h"

// Last: its macros (None, Status, Bool) would reach the headers above.
#include <X11/Xlib.h>

namespace {

// The key file first: the settings file may hold passwords stored under it.
void tellKeyFile(const char* what) {
    const CStr message = CKeySettings::Notice(g_appDir.c_str(), what);
    // Goes to both standard error and the log, so g_appDir must be set up before this is called.
    fprintf(stderr, "ombrel: %s\n", message.c_str());
    WriteLog(message.c_str());
}

// Runs after InitAppDir and before the window or the headless runner is made, so the keys are in
// place before anything reads stored passwords. A warning and an error are told separately, and
// one call may report both. An unusable key file does not stop the program: nothing is returned
// and the start goes on.
void loadKeySettings() {
    CStr error, warning;
    const bool usable = CKeySettings::loadCurrent(g_appDir.c_str(), &error, &warning);
    if (!warning.isEmpty())
        tellKeyFile(warning.c_str());
    if (!usable)
        tellKeyFile((error + "; stored passwords cannot be used").c_str());
}

constexpr const char* kVersion = CAboutDlg::kVersionNumber;

// The whole text is one printf format whose only conversion is the %s for the scene list, so a
// literal percent sign added to it must be doubled. It goes to standard output, even when an error
// message on standard error came just before.
void printUsage() {
    printf("Usage: ombrel [--home DIR] [--camera NAME=URL[,SMALL_URL]]... [--test-cameras N]\n"
           "              [--test-scene NAME] [--open-all] [--stats] [--help] [--version]\n"
           "              [toolkit options such as -display NAME]\n"
           "       ombrel --headless [--cameras \"NAME,...\"] [--status-seconds S] [--home DIR]\n"
           "              [--camera NAME=URL[,SMALL_URL]]... [--test-cameras N]\n"
           "              [--test-scene NAME]\n"
           "       ombrel --events [--since \"YYYY-MM-DD HH:MM\"] [--camera NAME] [--json]\n"
           "              [--home DIR]\n"
           "       ombrel --web-user NAME [--home DIR] < password\n"
           "  --home DIR         keep settings, log and files in DIR\n"
           "  --camera NAME=URL  add a network camera for this run only, not stored\n"
           "                     (rtsp://, http://, https:// or a video file; repeatable)\n"
           "  --camera NAME=URL,SMALL_URL  the same with a small stream for the window and\n"
           "                     the detector; it splits at the last comma before a\n"
           "                     scheme (\"rtsp://\"), so the small stream needs one\n"
           "  --test-cameras N   offer N built-in test cameras\n"
           "  --test-scene NAME  the test cameras show this labelled scene unless their\n"
           "                     section's TEST_SCENE says otherwise (see the list below)\n"
           "  --open-all         open and tile a window for every camera at start\n"
           "  --stats            print each camera's frame counts and the CPU time per\n"
           "                     displayed frame when the program ends\n"
           "  --headless         run without a display: open every camera that has a section\n"
           "                     in ombrel.ini, apply its stored settings, resume detection\n"
           "                     where DETECT=1, arm the schedule where START_MODE=1 and\n"
           "                     the stop time is ahead, carry\n"
           "                     out the alarm actions and deliveries; the settings file is\n"
           "                     read once at start, nothing is reloaded while it runs.\n"
           "                     Ends cleanly on SIGTERM, SIGINT or SIGHUP.\n"
           "  --cameras LIST     headless: only these cameras, separated by commas: full\n"
           "                     names, or a name without its \"   NO.n\" where one camera\n"
           "                     has it; cameras not there yet are waited for\n"
           "  --status-seconds S headless: one status line per camera every S seconds\n"
           "                     (default 60)\n"
           "  --events           print the record of motion events (events.db), oldest\n"
           "                     first, with their files and alarm jobs, and exit; with\n"
           "                     --since only events that started then or later, with\n"
           "                     --camera only that camera's, with --json as JSON\n"
           "  --web-user NAME    read a password from standard input (not shown on a\n"
           "                     terminal), store its salted hash for the web page's\n"
           "                     user NAME and exit\n"
           "Test scenes: %s\n",
           CLabelledScene::sceneList().c_str());
}

// --help and --version answer before the toolkit looks for a display.
// -1 to go on; otherwise the exit status.
int answerInfoOptions(int argc, char** argv) {
    // The first match from the left decides: "--version --help" prints the version only. The other
    // arguments are not checked here, so a bad option next to --help does not matter.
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

// What parseOptions gathers for a window or headless run. The char pointers point into argv and
// are null when the option was not given. Test camera count and test scene are missing here
// because parseOptions hands them straight to CCaptureService.
struct Options {
    const char* home = nullptr;
    bool stats = false;
    bool openAll = false;
    bool headless = false;
    const char* cameraNames = nullptr; // --cameras
    // Stays positive: parseOptions stores only values above 0, so the cast to unsigned in
    // runHeadless cannot wrap.
    int statusInterval_s = 60;
    std::vector<NetworkCameraConfig> networkCameras; // --camera, for this run only
};

// Looks for an exact match at any position and takes nothing out, so main can choose the mode
// before the options are parsed in order.
bool hasOption(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (!strcmp(argv[i], name))
            return true;
    return false;
}

// Before the toolkit looks for a display: the headless options alone.
bool headlessOptionsAlone(int argc, char** argv) {
    // False when --headless is present or neither of its two options is; true means the message is
    // printed and main leaves with status 2.
    if (hasOption(argc, argv, "--headless") ||
        (!hasOption(argc, argv, "--cameras") && !hasOption(argc, argv, "--status-seconds")))
        return false;
    fprintf(stderr, "ombrel: --cameras and --status-seconds go with --headless\n");
    printUsage();
    return true;
}

// "name,name": empty names (a trailing comma) are left out.
std::vector<CStr> splitCameraNames(const char* list) {
    std::vector<CStr> names;
    CStr name;
    for (const char* c = list;; ++c) {
        // The terminating zero is handled like a comma, so the last name is stored without a
        // trailing one. "Front, Yard," gives "Front" and "Yard": the blank is trimmed off, and the
        // empty name after the last comma is dropped. An empty list gives no names.
        if (*c == ',' || *c == '\0') {
            name.trim();
            if (!name.isEmpty())
                names.push_back(name);
            name = "";
            if (*c == '\0')
                break;
        } else {
            const char one[2] = {*c, '\0'};
            name.append(one);
        }
    }
    return names;
}

// false, with the reason printed, for a bad or repeated camera.
bool takeCameraOption(const char* text, Options& options) {
    NetworkCameraConfig camera;
    CStr reason;
    if (!NetworkCameraConfig::fromOption(text, camera, reason)) {
        fprintf(stderr, "ombrel: %s\n", reason.c_str());
        return false;
    }
    // Only the cameras taken so far are compared, so of two with one name the second is refused,
    // and parseOptions then ends the run with status 2.
    for (const NetworkCameraConfig& other : options.networkCameras) {
        if (other.name.equals(camera.name.c_str())) {
            fprintf(stderr, "ombrel: --camera %s is given twice\n", camera.name.c_str());
            return false;
        }
    }
    options.networkCameras.push_back(camera);
    return true;
}

// The name is looked up before it is set, so a misspelt scene ends the start with the list of
// valid ones. A negative index means not found.
bool takeTestScene(const char* name) {
    if (CLabelledScene::findScene(name) < 0) {
        fprintf(stderr, "ombrel: --test-scene %s is not a scene; the scenes are: %s\n", name,
                CLabelledScene::sceneList().c_str());
        return false;
    }
    CCaptureService::setTestScene(name);
    return true;
}

// Our options, from what the toolkit left of the command line. -1 to run;
// otherwise the exit status after a bad option.
int parseOptions(int argc, char** argv, Options& options) {
    // An option that needs a value matches only when another argument follows. "--home" as the
    // last word therefore falls through to the final branch and is reported as unknown.
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--home") && i + 1 < argc) {
            options.home = argv[++i];
        } else if (!strcmp(argv[i], "--camera") && i + 1 < argc) {
            if (!takeCameraOption(argv[++i], options))
                return 2;
            // Has to come after takeCameraOption, which needs the full URL, because the argument
            // is changed in place.
            BlankUrlPassword(argv[i]); // the process list shows the command line
        } else if (!strcmp(argv[i], "--test-cameras") && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, so "--test-cameras abc" sets a count of
            // 0 without a message.
            CCaptureService::setTestCameraCount(atoi(argv[++i]));
        } else if (!strcmp(argv[i], "--test-scene") && i + 1 < argc) {
            if (!takeTestScene(argv[++i]))
                return 2;
        } else if (!strcmp(argv[i], "--stats")) {
            options.stats = true;
        } else if (!strcmp(argv[i], "--open-all")) {
            options.openAll = true;
        } else if (!strcmp(argv[i], "--headless")) {
            options.headless = true;
        } else if (!strcmp(argv[i], "--cameras") && i + 1 < argc) {
            options.cameraNames = argv[++i];
        } else if (!strcmp(argv[i], "--status-seconds") && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            options.statusInterval_s = atoi(argv[++i]);
        } else {
            fprintf(stderr, "ombrel: unknown option %s\n", argv[i]);
            printUsage();
            return 2;
        }
    }
    return -1;
}

// Every line carries version and folder: logEnd(1) writes "Ombrel", the version, "ended with
// status 1" and then the program folder.
void logStartOrEnd(const char* what) {
    CStr line;
    line.format("Ombrel %s %s, program folder %s", kVersion, what, g_appDir.c_str());
    WriteLog(line.c_str());
}

void logEnd(int status) {
    CStr ended;
    ended.format("ended with status %d", status);
    logStartOrEnd(ended.c_str());
}

// The window whose end the loss of the X server runs; set while the toolkit runs.
CMainWnd* g_window = nullptr;

// Xlib calls this once the X server's connection is gone (the desktop
// session ended) and ends the process should it return, as the toolkit's
// own handler would by aborting. The program ends here as after SIGTERM,
// without one more call to the toolkit, whose windows were on that server.
int onDisplayLost(Display*) {
    WriteLog("X server connection lost: the program ends");
    // Null before the main window exists and again once app.run() has returned; then only the log
    // lines are written.
    if (g_window)
        g_window->endWithoutDisplay();
    logEnd(0);
    // std::exit does not unwind the stack, so the FXApp in main is not destroyed and its teardown
    // does not run against the lost display.
    std::exit(0);
}

// No toolkit object is made: it would look for a display.
int runHeadless(int argc, char** argv) {
    Options options;
    // The command line comes here as typed, since no FXApp has taken its own options out. A
    // toolkit option such as -display is therefore refused as unknown in this mode.
    const int status = parseOptions(argc, argv, options);
    if (status >= 0)
        return status;
    CStr reason;
    if (!InitAppDir(options.home, reason)) {
        fprintf(stderr, "ombrel: %s\n", reason.c_str());
        return 1;
    }
    CCaptureService::setCommandLineCameras(options.networkCameras);
    logStartOrEnd("started without a display");
    loadKeySettings();
    HeadlessOptions headless;
    // Without --cameras the list keeps its default, which the usage text describes as every camera
    // with a section in the settings file.
    if (options.cameraNames)
        headless.cameras = splitCameraNames(options.cameraNames);
    headless.statusInterval_s = static_cast<unsigned>(options.statusInterval_s);
    headless.peersFolder = kDefaultPeersFolder;
    // The lambda captures nothing, so it does not depend on the locals of this function whenever
    // it is called. Each service is handed over to the core as a unique_ptr.
    headless.addServices = [](CProgramCore& core) {
        core.addService(std::make_unique<CWebService>());
        core.addService(std::make_unique<CMqttBridge>());
    };
    int exitCode;
    {
        // The inner block destroys the runner before the end is logged, so whatever its destructor
        // does comes before the last log line.
        CHeadlessRunner runner(headless);
        exitCode = runner.run();
    }
    CStr ended;
    ended.format("ended with status %d", exitCode);
    logStartOrEnd(ended.c_str());
    return exitCode;
}

// --events: the record is read and printed; no camera, no display.
int printEvents(int argc, char** argv) {
    const char* home = nullptr;
    EventQuery query;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        // The mode option itself is accepted and skipped; without this empty branch it would end
        // in the error below.
        if (!strcmp(argv[i], "--events")) {
        } else if (!strcmp(argv[i], "--json")) {
            json = true;
        } else if (!strcmp(argv[i], "--home") && valued) {
            home = argv[++i];
        } else if (!strcmp(argv[i], "--camera") && valued) {
            query.camera = argv[++i];
        } else if (!strcmp(argv[i], "--since") && valued) {
            query.sinceLocal = argv[++i];
            // i already stands on the value here, so the message quotes the text that was refused
            // and not the option.
            if (!ValidSinceText(query.sinceLocal)) {
                fprintf(stderr, "ombrel: --since \"%s\" is not a time \"YYYY-MM-DD HH:MM\"\n",
                        argv[i]);
                return 2;
            }
        } else {
            fprintf(stderr,
                    "ombrel: --events takes --since \"YYYY-MM-DD HH:MM\", --camera NAME, "
                    "--json and --home DIR; not %s\n",
                    argv[i]);
            return 2;
        }
    }
    CStr reason;
    if (!InitAppDir(home, reason)) {
        fprintf(stderr, "ombrel: %s\n", reason.c_str());
        return 1;
    }
    std::vector<EventRow> rows;
    std::string error;
    if (!CEventRecord::Read(CEventRecord::DefaultPath(), query, rows, error)) {
        fprintf(stderr, "ombrel: the event record %s cannot be read: %s\n",
                CEventRecord::DefaultPath().c_str(), error.c_str());
        return 1;
    }
    // Only the result goes to standard output; errors go to standard error, so --json output can
    // be piped. fputs prints the text as it is, even with a percent sign in a name. The temporary
    // string lives until the call has returned.
    fputs((json ? EventJson(rows) : EventLines(rows)).c_str(), stdout);
    return 0;
}

// One line from standard input, without its line end; on a terminal the
// typing is not shown.
bool readPassword(const char* user, std::string& password) {
    const bool terminal = isatty(STDIN_FILENO);
    struct termios saved {};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also throws away what was typed before the prompt, so earlier keystrokes do
        // not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        fprintf(stderr, "Password for web user %s: ", user);
    }
    // Room for the longest password, its newline and the terminating zero. A longer line is cut at
    // kWebPasswordMaxLength + 1 characters, so it still arrives longer than the limit.
    char line[kWebPasswordMaxLength + 2];
    const bool read = fgets(line, sizeof line, stdin) != nullptr;
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the cursor is moved to a new line here.
        fputc('\n', stderr);
    }
    password = read ? line : "";
    // Removes "\n" as well as "\r\n". An empty line gives an empty password and still returns
    // true; only end of input or a read error returns false.
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    std::fill(std::begin(line), std::end(line), '\0');
    return read;
}

// --web-user NAME: no camera, no display.
int setWebUser(int argc, char** argv) {
    const char* home = nullptr;
    const char* user = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--web-user") && i + 1 < argc) {
            user = argv[++i];
        } else if (!strcmp(argv[i], "--home") && i + 1 < argc) {
            home = argv[++i];
        } else {
            fprintf(stderr, "ombrel: --web-user NAME takes only --home DIR; not %s\n", argv[i]);
            return 2;
        }
    }
    CStr reason;
    // user can be null here when the option was swallowed as a value, as in "--home --web-user".
    // The folder is then not set up and the status is 2; a folder that fails gives 1.
    if (!user || !InitAppDir(home, reason)) {
        fprintf(stderr, "ombrel: %s\n", user ? reason.c_str() : "--web-user needs a NAME");
        return user ? 1 : 2;
    }
    CIniFile store;
    const CStr path = g_appDir + "/ombrel.ini";
    store.load(path.c_str());
    std::string password;
    // The read failure is tested first, so nobody is asked for a password that could not be
    // stored, and a store that lacks the file's contents is not saved over it.
    if (store.readFailure() != 0 || !readPassword(user, password)) {
        fprintf(stderr, "ombrel: %s\n",
                store.readFailure()
                    ? CProgramCore::unreadableSettingsText(path, store.readFailure()).c_str()
                    : "no password on standard input");
        return 1;
    }
    const bool set = SetWebUser(store, user, password.c_str(), reason);
    std::fill(password.begin(), password.end(), '\0');
    // save is tried only after SetWebUser succeeded; set then tells which of the two failed and
    // picks the message.
    if (!set || !store.save()) {
        fprintf(stderr, "ombrel: web user %s not stored: %s\n", user,
                set ? "the settings file cannot be written" : reason.c_str());
        return 1;
    }
    WriteLog((CStr("Web user ") + user + " stored").c_str());
    printf("Web user %s stored\n", user);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int infoStatus = answerInfoOptions(argc, argv);
    if (infoStatus >= 0)
        return infoStatus;
    // Cleared before the handlers are installed, so a signal that arrives right afterwards is not
    // wiped out.
    g_quit = 0;
    InstallQuitSignalHandlers();
    if (hasOption(argc, argv, "--events"))
        return printEvents(argc, argv);
    if (hasOption(argc, argv, "--web-user"))
        return setWebUser(argc, argv);
    if (headlessOptionsAlone(argc, argv))
        return 2;
    if (hasOption(argc, argv, "--headless"))
        return runHeadless(argc, argv);
    int exitCode = 0;
    {
        FXApp app("Ombrel", "");
        app.init(argc, argv); // takes the toolkit's own options out of the command line
        Options options;
        const int status = parseOptions(argc, argv, options);
        if (status >= 0)
            return status;
        CCaptureService::setCommandLineCameras(options.networkCameras);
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
        // Set before the handler is installed, so that the handler finds the window from its first
        // possible call.
        g_window = mainWnd;
        XSetIOErrorHandler(onDisplayLost);
        app.create();
        exitCode = app.run();
        g_window = nullptr; // the teardown below runs with the display still there
    } // the application takes the main window with it, which runs its teardown
    logEnd(exitCode);
    return exitCode;
}
