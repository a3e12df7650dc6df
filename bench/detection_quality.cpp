// Every labelled scene of the test camera through the real motion detector:
// false events, missed objects, entry to first motion frame, detector CPU.
// Usage: detection_quality [SCENE]...   (all scenes without arguments)
#include <cstdio>

#include "SceneQuality.h"
#include "base/Thread.h"
#include "capture/testcam/CLabelledScene.h"
#include "settings/SettingsSchema.h"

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
    for (const DetectorSetup& setup : QualitySetups())
        for (const char* scene : scenes) {
            SceneResult row;
            if (RunScene(scene, setup, options, row))
                rows.push_back(row);
            else
                status = 1;
        }
    PrintQualityTable(stdout, rows);
    printf("total %.0f s\n", (TickCount_ms() - began_ms) / 1000.0);
    return status;
}
