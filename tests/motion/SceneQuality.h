#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/CStr.h"

// How the detector is set for one run: the table's mode and mask columns.
struct DetectorSetup {
    const char* mode; // "simple" or "adaptive"
    // "none", "branch" (the corner the branch sways in ignored) or "road"
    // (the car's lane and below ignored)
    const char* mask;
    int minArea = -1; // the adaptive mode's MIN_AREA; -1: its default
};
// One row of the quality table: a scene at a setup.
struct QualityRun {
    const char* scene;
    DetectorSetup setup;
};
// Every run of the quality table: each scene in both modes at the defaults,
// the branch with its corner ignored, the animal at MIN_AREA 0.
std::vector<QualityRun> QualityRuns(const std::vector<const char*>& scenes);

struct SceneRunOptions {
    int32_t width = 640;
    int32_t height = 480;
    int32_t fps = 15;
    uint32_t run_ms = 0; // 0: the scene's whole script
    // The detector's CPU share is measured from this time of the run on.
    uint32_t cpuFrom_ms = 0;
};

// What one labelled scene did to the detector, judged by the scene's own truth.
struct SceneResult {
    CStr scene;
    CStr mode;
    CStr mask;
    int minArea = -1;
    int events = 0;
    int falseEvents = 0;           // events that began with nothing real in the picture
    int objects = 0;               // crossings that began within the run
    int missed = 0;                // of those, crossings without a motion frame
    int32_t entryToMotion_ms = -1; // from entry to the first motion frame; -1: none
    double detectorCpu_pct = -1;   // of one core, the detector thread over the run; -1: unknown
    int relearnings = 0;           // sudden changes learnt at once (adaptive mode)
    uint64_t adaptiveBytes = 0;    // what the adaptive comparison held at the end
};

// Runs the scene on a built-in test camera through the program's capture
// device and motion detector, at the default threshold and hold time, in
// real time (the detector paces itself on the clock). False, with the
// reason on stderr, when it cannot run.
bool RunScene(const char* scene, const DetectorSetup& setup, const SceneRunOptions& options,
              SceneResult& out);

void PrintQualityTable(FILE* to, const std::vector<SceneResult>& rows);
