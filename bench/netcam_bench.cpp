// CPU per network camera: our side (receive, decode, one conversion to the
// frame layout, the frame thread; no window, no detector) next to
// `ffmpeg -i URL -f null -` decoding the same stream from the same server at
// the same time. CPU ticks of each over the same 20 s.
//
// Usage: netcam_bench [seconds]   (prints one line per stream kind)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "base/Thread.h"
#include "capture/CCaptureDevice.h"
#include "capture/netcam/CNetworkCamera.h"

// Handed to posix_spawn so that the children inherit this process's environment.
extern char** environ;

namespace {

// Returns -1 if the start fails, which End accepts. posix_spawn does not search PATH, so argv[0]
// must be a full path.
pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output of the children is dropped to keep it out of the result lines.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void End(pid_t pid) {
    // kill with -1 would signal every process it may reach, and with 0 the whole process group.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // Waits until the process is gone, so no zombie is left behind.
    waitpid(pid, nullptr, 0);
}

// User and system clock ticks of a process so far.
long ProcessTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold blanks or parentheses, so counting starts after the
    // last one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields are numbered as in proc(5): the text now begins with the state, field 3, which puts
    // utime at 14 and stime at 15.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = atol(field.c_str());
        if (i == 15) {
            stime = atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

long OwnTicks() {
    // Covers all threads of this process but not its children, so neither the server nor ffmpeg is
    // counted as ours.
    return ProcessTicks(getpid());
}

// One stream to measure: the command that serves it and the address both clients open.
struct Kind {
    const char* name;
    std::vector<std::string> server;
    std::string url;
};

void Measure(const Kind& kind, int seconds) {
    const pid_t server = Spawn(kind.server);
    // Time for the server to start listening before the camera connects.
    SleepMs(3000);
    CNetworkCamera* camera = new CNetworkCamera(kind.url.c_str());
    CStr reason;
    if (!camera->open(reason)) {
        printf("%-6s the stream can not be opened: %s\n", kind.name, reason.c_str());
        // The device has not been given the camera yet, so it is deleted here.
        delete camera;
        End(server);
        return;
    }
    CCaptureDevice device;
    device.open(camera, kind.name);
    device.start();
    std::vector<std::string> ffmpeg = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error"};
    // An input option, so it has to stand before -i.
    if (kind.url.compare(0, 4, "rtsp") == 0)
        ffmpeg.insert(ffmpeg.end(), {"-rtsp_transport", "tcp"});
    ffmpeg.insert(ffmpeg.end(), {"-i", kind.url, "-f", "null", "-"});
    const pid_t client = Spawn(ffmpeg);
    SleepMs(3000); // both past their start
    const CaptureCounters& counters = device.counters();
    const long ours0 = OwnTicks(), theirs0 = ProcessTicks(client);
    // Starting values are subtracted later, so pictures from the warm-up do not count.
    const uint64_t processed0 = counters.processed.load(), decoded0 = counters.decoded.load();
    SleepMs(static_cast<unsigned>(seconds) * 1000);
    // Read before anything is stopped: shutdown work stays out, and ffmpeg's /proc entry is gone
    // once End has reaped it.
    const long ours = OwnTicks() - ours0, theirs = ProcessTicks(client) - theirs0;
    const uint64_t processed = counters.processed.load() - processed0;
    const uint64_t decoded = counters.decoded.load() - decoded0;
    device.stop();
    device.release();
    End(client);
    End(server);
    // At 100 ticks a second, 300 ticks are 3 s of CPU, which over a 20 s run is 15 % of a core.
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    printf("%-6s ours %.2f s CPU (%.1f %% of a core, %llu pictures decoded, %llu processed), "
           "ffmpeg %.2f s CPU (%.1f %%), ratio %.2f\n",
           kind.name, ours / hz, 100.0 * ours / hz / seconds,
           static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(processed),
           theirs / hz, 100.0 * theirs / hz / seconds, theirs > 0 ? double(ours) / theirs : 0.0);
    // Shows this result while the next stream is still being measured.
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 20;
    UseTestRootAsProgramFolder();
    // A picture with detail everywhere, as a camera's, encoded beforehand so
    // that the server spends no encoding time during the run.
    const std::string clip = TestRoot() + "/clip.mp4";
    // The clip outlasts the two 3 s waits and the measurement: 20 s gives 35 s of video. A key
    // frame every 30 pictures, one a second, lets a client that joins midway start decoding soon.
    const std::string encode = "/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i "
                               "testsrc2=size=1280x720:rate=30 -t " +
                               std::to_string(seconds + 15) +
                               " -c:v libx264 -preset veryfast -g 30 -bf 0 -pix_fmt yuv420p '" +
                               clip + "'";
    if (system(encode.c_str()) != 0) {
        printf("the H.264 clip can not be made\n");
        return 1;
    }
    const std::string rtspPort = std::to_string(FreePort());
    const std::string httpPort = std::to_string(FreePort());
    const Kind kinds[] = {
        {"H.264",
         {"/usr/bin/python3", NETCAM_SCRIPTS "/rtsp_server.py", rtspPort, "--file", clip},
         "rtsp://127.0.0.1:" + rtspPort + "/cam"},
        {"MJPEG",
         {"/usr/bin/python3", NETCAM_BENCH "/mjpeg_server.py", httpPort, "1280x720", "30"},
         "http://127.0.0.1:" + httpPort + "/"},
    };
    printf("1280 x 720 at 30 FPS, %d s each\n", seconds);
    // One after the other, so the streams do not compete for the CPU.
    for (const Kind& kind : kinds)
        Measure(kind, seconds);
    RemoveTestRoot();
    return 0;
}
