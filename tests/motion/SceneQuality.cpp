/*
 * Plays a labelled scene through a test camera, the capture device and the motion detector in real
 * time, then scores the reported motion against the scene's own truth. RunScene sets up the chain,
 * sleeps while it works, and afterwards hands the recorded motion frames to judge, which fills in
 * events, false events and misses. Frames are recorded by time of day, so judge turns them into
 * offsets from a start taken just before capture begins. QualityRuns supplies the setups and
 * PrintQualityTable prints a line per result.
 */
#include "SceneQuality.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/DateTime.h"
#include "base/Thread.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/testcam/CLabelledScene.h"
#include "capture/testcam/CTestCamera.h"
#include "motion/CMotionDetector.h"
#include "settings/SettingsSchema.h"

namespace {

constexpr uint32_t kMsPerDay = 24u * 3600u * 1000u;

// 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004. The date is dropped, so the
// value falls back to 0 at midnight; judge allows for that.
uint32_t msOfDay(const SYSTEMTIME& t) {
    return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u + t.wMilliseconds;
}

// Notes the capture time of every motion frame, and which frames began an event.
class QualityDetector : public CMotionDetector {
  public:
    struct Seen {
        uint32_t capture_ms; // of the day
        bool beginsEvent;
    };
    explicit QualityDetector(CCaptureDevice* device) : CMotionDetector(device), m_device(device) {
        setHoldTimeSource([] { return Schema::DURATION.whenMissing; });
        setThreshold(Schema::MOTION_THRESHOLD.whenMissing);
        setCameraName("quality");
        device->setMotionAlarm(this);
    }
    // Detection is switched off here, not left to the base class: by the time the base destructor
    // runs, m_lock and m_seen are already gone, and onMotionFrame uses both.
    ~QualityDetector() override {
        enable(false);
        m_device->setMotionAlarm(nullptr);
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_seen;
    }

  protected:
    void onMotionFrame(CVideoFrame* frame) override {
        std::lock_guard<std::mutex> hold(m_lock);
        // The first frame since the start or since the last onMotionEnd begins an event; later
        // ones only continue it.
        m_seen.push_back(Seen{msOfDay(frame->time), !m_inEvent});
        m_inEvent = true;
    }
    void onMotionEnd() override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_inEvent = false;
    }

  private:
    CCaptureDevice* m_device; // not owned
    std::mutex m_lock;
    std::vector<Seen> m_seen; // guarded by m_lock
    bool m_inEvent = false;   // guarded by m_lock
};

// Every cell the branch can reach while it sways, whatever the gust: the
// picture's top right, 16 of 32 columns and 12 of 24 rows.
CZoneMask branchCorner() {
    CZoneMask mask;
    for (int row = 0; row < 12; ++row)
        for (int column = 16; column < CZoneMask::kColumns; ++column)
            mask.setIgnored(column, row, true);
    return mask;
}

// The road the car drives on and everything below it: the lowest 8 of 24 rows.
CZoneMask road() {
    CZoneMask mask;
    for (int row = 16; row < CZoneMask::kRows; ++row)
        for (int column = 0; column < CZoneMask::kColumns; ++column)
            mask.setIgnored(column, row, true);
    return mask;
}

// The mode and mask of a setup go to the detector here; false for one it
// does not know.
bool applySetup(QualityDetector& detector, const DetectorSetup& setup) {
    // "simple" sets nothing and so relies on the mode a new detector has, just as mask "none"
    // below leaves the zone mask alone.
    if (!strcmp(setup.mode, "adaptive"))
        detector.setMode(static_cast<int32_t>(DetectMode::Adaptive));
    else if (strcmp(setup.mode, "simple"))
        return false;
    // 0 is a setting of its own, so only negative values select the default.
    detector.setMinArea(setup.minArea >= 0 ? setup.minArea : Schema::MIN_AREA.whenMissing);
    if (!strcmp(setup.mask, "branch"))
        detector.setZoneMask(branchCorner());
    else if (!strcmp(setup.mask, "road"))
        detector.setZoneMask(road());
    else if (strcmp(setup.mask, "none"))
        return false;
    return true;
}

// CPU time the named thread of this process has had, in ns; -1 when unknown.
int64_t threadCpu_ns(const char* threadName) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int64_t found = -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        // A thread may end between the listing and the open; its entry is then skipped.
        CStr path;
        path.format("/proc/self/task/%s/comm", entry->d_name);
        char name[32] = {};
        FILE* comm = fopen(path.c_str(), "r");
        if (!comm)
            continue;
        // The line read from comm ends in a newline, so only the length of threadName is compared.
        const bool named =
            fgets(name, sizeof name, comm) && !strncmp(name, threadName, strlen(threadName));
        fclose(comm);
        if (!named)
            continue;
        path.format("/proc/self/task/%s/schedstat", entry->d_name);
        FILE* stat = fopen(path.c_str(), "r");
        // The first number in schedstat is the time spent on the CPU in ns. It stays -1 if the
        // file cannot be opened or parsed.
        long long ns = -1;
        if (stat && fscanf(stat, "%lld", &ns) != 1)
            ns = -1;
        if (stat)
            fclose(stat);
        found = ns;
        break;
    }
    closedir(tasks);
    return found;
}

void judge(const CLabelledScene& scene, const std::vector<QualityDetector::Seen>& seen,
           uint32_t start_ms, uint32_t run_ms, SceneResult& out) {
    uint32_t enter_ms = 0, leave_ms = 0;
    // A crossing that would begin only after the run has ended is not counted, so it cannot be
    // missed.
    const bool crossing = scene.crossing(enter_ms, leave_ms) && enter_ms < run_ms;
    out.objects = crossing ? 1 : 0;
    for (const QualityDetector::Seen& frame : seen) {
        // Adding a day before subtracting keeps the unsigned result right across midnight: start
        // 86399000 and capture 500 give 1500 ms.
        const uint32_t time_ms = (frame.capture_ms + kMsPerDay - start_ms) % kMsPerDay;
        SceneBox box;
        const bool real = scene.truth(time_ms, box);
        // An event is judged by its first frame alone. If it begins with nothing real in view and
        // an object enters while it lasts, it stays false, yet its next frame still sets the entry
        // time below.
        if (frame.beginsEvent) {
            ++out.events;
            if (!real)
                ++out.falseEvents;
        }
        if (real && out.entryToMotion_ms < 0)
            out.entryToMotion_ms = static_cast<int32_t>(time_ms - enter_ms);
    }
    out.missed = crossing && out.entryToMotion_ms < 0 ? 1 : 0;
}

} // namespace

// A plain scene gives two runs, "branch" four and "animal" three.
std::vector<QualityRun> QualityRuns(const std::vector<const char*>& scenes) {
    std::vector<QualityRun> runs;
    for (const char* scene : scenes) {
        runs.push_back({scene, {"simple", "none"}});
        runs.push_back({scene, {"adaptive", "none"}});
        if (!strcmp(scene, "branch")) {
            runs.push_back({scene, {"simple", "branch"}});
            runs.push_back({scene, {"adaptive", "branch"}});
        }
        if (!strcmp(scene, "animal"))
            runs.push_back({scene, {"adaptive", "none", 0}});
    }
    return runs;
}

bool RunScene(const char* name, const DetectorSetup& setup, const SceneRunOptions& options,
              SceneResult& out) {
    // Clears results of an earlier run, so a failed run leaves the defaults, such as -1 for
    // unknown.
    out = SceneResult();
    out.scene = name;
    out.mode = setup.mode;
    out.mask = setup.mask;
    out.minArea = setup.minArea;
    const int index = CLabelledScene::findScene(name);
    CLabelledScene truth(index);
    if (index < 0 || !truth.resize(options.width, options.height)) {
        fprintf(stderr, "detection quality: no scene %s at %d x %d\n", name, options.width,
                options.height);
        return false;
    }
    CTestCamera* camera = new CTestCamera; // owned by the device
    CCaptureDevice device;
    BITMAPINFOHEADER wanted{};
    wanted.biWidth = options.width;
    wanted.biHeight = options.height;
    if (!device.open(camera, CCaptureService::kTestCameraName) ||
        !device.setFormat(&wanted, options.fps) || !camera->setLabelledScene(name)) {
        fprintf(stderr, "detection quality: the test camera cannot show %s\n", name);
        return false;
    }
    // Declared after the device so that it is destroyed first: its destructor still calls the
    // device.
    QualityDetector detector(&device);
    if (!applySetup(detector, setup)) {
        fprintf(stderr, "detection quality: no mode %s with mask %s\n", setup.mode, setup.mask);
        return false;
    }
    const uint32_t run_ms = options.run_ms ? options.run_ms : CLabelledScene::kLength_ms;
    SYSTEMTIME start;
    // Must come before device.start(): a frame captured 1 ms before this time would wrap to
    // 86399999 ms in judge.
    GetLocalTime(start);
    if (!device.start() || !detector.enable(true)) {
        fprintf(stderr, "detection quality: %s does not start\n", name);
        device.stop();
        return false;
    }
    // A start beyond the run falls back to 0, which measures the whole run and keeps run_ms -
    // from_ms from wrapping below zero.
    const uint32_t from_ms = options.cpuFrom_ms < run_ms ? options.cpuFrom_ms : 0;
    SleepMs(from_ms);
    const uint32_t began_ms = TickCount_ms();
    // From 0 on, the thread's whole CPU time counts, so no first reading is needed.
    const int64_t cpuBefore_ns = from_ms > 0 ? threadCpu_ns("motion-detect") : 0;
    SleepMs(run_ms - from_ms);
    const int64_t cpuAfter_ns = threadCpu_ns("motion-detect");
    const int64_t cpu_ns = cpuBefore_ns >= 0 && cpuAfter_ns >= 0 ? cpuAfter_ns - cpuBefore_ns : -1;
    const uint32_t ran_ms = TickCount_ms() - began_ms;
    out.adaptiveBytes = detector.adaptiveMemoryBytes();
    detector.enable(false);
    device.stop();
    // ns / 1e4 / ms is a percentage of one core: 150000000 ns over 5000 ms gives 3.
    if (cpu_ns >= 0 && ran_ms > 0)
        out.detectorCpu_pct = cpu_ns / 1e4 / ran_ms;
    out.relearnings = static_cast<int>(detector.relearnings());
    judge(truth, detector.seen(), msOfDay(start), run_ms, out);
    return true;
}

void PrintQualityTable(FILE* to, const std::vector<SceneResult>& rows) {
    fprintf(to, "%-14s %-8s %-6s %4s %7s %7s %7s %10s %8s %7s\n", "scene", "mode", "mask", "area",
            "events", "false", "missed", "entry->ms", "relearnt", "cpu %");
    for (const SceneResult& row : rows) {
        CStr area, missed, entry, cpu;
        area = "-";
        // Shows the area in effect, so -1 prints as the default; other modes keep the dash.
        if (!strcmp(row.mode.c_str(), "adaptive"))
            area.format("%d", row.minArea >= 0 ? row.minArea : Schema::MIN_AREA.whenMissing);
        missed.format("%d/%d", row.missed, row.objects);
        if (row.objects == 0)
            missed = "-";
        entry = "-";
        if (row.entryToMotion_ms >= 0)
            entry.format("%d", row.entryToMotion_ms);
        // "?" marks a failed measurement, whereas "-" marks a column with nothing to show.
        cpu = "?";
        if (row.detectorCpu_pct >= 0)
            cpu.format("%.2f", row.detectorCpu_pct);
        fprintf(to, "%-14s %-8s %-6s %4s %7d %7d %7s %10s %8d %7s\n", row.scene.c_str(),
                row.mode.c_str(), row.mask.c_str(), area.c_str(), row.events, row.falseEvents,
                missed.c_str(), entry.c_str(), row.relearnings, cpu.c_str());
    }
}
