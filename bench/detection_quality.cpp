// Every labelled scene of the test camera through the real motion detector:
// false events, missed objects, entry to first motion frame, detector CPU.
// Usage: detection_quality [SCENE]...   (all scenes without arguments)
#include <cstdio>

#include "SceneQuality.h"
#include "base/Thread.h"
#include "capture/testcam/CLabelledScene.h"
#include "settings/SettingsSchema.h"

namespace {

// The adaptive mode on a 1280 x 720 camera: calm (5 samples a second) and in
// an event (every frame), the CPU share measured once the event runs.
bool printAdaptiveCost() {
    struct CostRun {
        const char* what;
        const char* scene;
        int32_t fps;
        uint32_t cpuFrom_ms;
    };
    const CostRun runs[] = {{"calm", "noise-2", 15, 2000},
                            {"event", "person-near", 15, 3000},
                            {"event", "person-near", 25, 3000}};
    printf("\nadaptive mode, 1280 x 720:\n%-6s %-12s %4s %9s %10s\n", "state", "scene", "fps",
           "cpu %", "memory MB");
    bool ok = true;
    for (const CostRun& run : runs) {
        SceneRunOptions options;
        options.width = 1280;
        options.height = 720;
        options.fps = run.fps;
        options.cpuFrom_ms = run.cpuFrom_ms;
        SceneResult row;
        if (!RunScene(run.scene, DetectorSetup{"adaptive", "none"}, options, row)) {
            ok = false;
            continue;
        }
        printf("%-6s %-12s %4d %9.2f %10.2f\n", run.what, run.scene, run.fps, row.detectorCpu_pct,
               row.adaptiveBytes / 1048576.0);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const char*> scenes;
    for (int i = 1; i < argc; ++i)
        scenes.push_back(argv[i]);
    if (scenes.empty())
        for (int i = 0; i < CLabelledScene::sceneCount(); ++i)
            scenes.push_back(CLabelledScene::sceneName(i));
    const SceneRunOptions options;
    printf("%d x %d at %d frames a second, threshold %d %%, hold time %d s, %u s a scene\n",
           options.width, options.height, options.fps, Schema::MOTION_THRESHOLD.whenMissing,
           Schema::DURATION.whenMissing, CLabelledScene::kLength_ms / 1000);
    fflush(stdout);
    const uint32_t began_ms = TickCount_ms();
    std::vector<SceneResult> rows;
    int status = 0;
    for (const QualityRun& run : QualityRuns(scenes)) {
        SceneResult row;
        if (RunScene(run.scene, run.setup, options, row))
            rows.push_back(row);
        else
            status = 1;
    }
    PrintQualityTable(stdout, rows);
    if (!printAdaptiveCost())
        status = 1;
    printf("total %.0f s\n", (TickCount_ms() - began_ms) / 1000.0);
    return status;
}
